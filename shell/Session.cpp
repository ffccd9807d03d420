// Session files: JSON through nlohmann/json, written through the atomic writer.
#include "shell/Session.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/data/LagTable.h"
#include "core/io/AtomicFile.h"
#include "core/model/StructureType.h"

namespace kardel {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::optional<StructureType> TypeNamed(const std::string& name)
{
    for (const StructureTypeInfo& info : kStructureTypes)
        if (info.name == name) return info.type;
    return std::nullopt;
}

// A value of the session of the expected kind, or SessionError naming the key.
template <class T>
T Field(const json& object, const char* key, T fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return fallback;
    try {
        return found->get<T>();
    } catch (const json::exception&) {
        throw SessionError(std::string("The session file is damaged: \"") + key + "\" has a value of the wrong kind.");
    }
}

} // namespace

std::string SessionJson(const Session& s)
{
    json rows = json::array();
    for (const SessionRow& r : s.rows) rows.push_back({{"structure", r.structure}, {"ticked", r.ticked}, {"cc", r.cc}, {"a", r.a}});
    json object = {{"format", kSessionFormatName},
                   {"version", s.version},
                   {"variogram", {{"path", s.variogram}, {"size", s.variogramSize}, {"fnv1a64", s.variogramDigest}}},
                   {"block", s.block ? json(*s.block) : json(nullptr)},
                   {"rows", rows},
                   {"method", s.method},
                   {"permissible", s.permissible},
                   {"max_range", s.maxRange},
                   {"directions", {{"roles", s.directionRoles}, {"angles", s.angles}}}};
    if (s.directionModel) {
        json directionRows = json::array();
        const ModelSnapshot& model = *s.directionModel;
        for (std::size_t row = kNuggetRow; row < model.cells.size() && row < model.ticks.size(); ++row)
            directionRows.push_back({{"structure", std::string(Info(TypeOfRow(static_cast<int>(row))).name)},
                                     {"ticked", static_cast<bool>(model.ticks[row])},
                                     {"cells", model.cells[row]}});
        json& directions = object["directions"];
        directions["rows"] = directionRows;
        directions["method"] = std::string(Info(CriterionFromIndex(model.method)).key);
        directions["permissible"] = s.directionPermissible;
    }
    if (s.kept) {
        json structures = json::array();
        for (const SessionStructure& k : s.kept->structures)
            structures.push_back({{"structure", k.structure}, {"a", k.a}, {"c", k.c}});
        object["kept"] = {{"structures", structures}, {"method", s.kept->method}, {"fit_error", s.kept->fitError}};
    } else {
        object["kept"] = nullptr;
    }
    return object.dump(2) + "\n";
}

Session ParseSession(std::string_view text)
{
    const json object = json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object() || Field<std::string>(object, "format", "") != kSessionFormatName)
        throw SessionError("This is not a Kardel session file.");
    Session s;
    s.version = Field<int>(object, "version", 0);
    if (s.version > kSessionVersion)
        throw SessionError("This session was written by a newer Kardel (session version " + std::to_string(s.version) +
                           "); this one reads version " + std::to_string(kSessionVersion) + " and older.");
    if (s.version < 1) throw SessionError("The session file is damaged: it has no version.");
    const json variogram = Field<json>(object, "variogram", json::object());
    s.variogram = Field<std::string>(variogram, "path", "");
    s.variogramSize = Field<std::uint64_t>(variogram, "size", 0);
    s.variogramDigest = Field<std::string>(variogram, "fnv1a64", "");
    if (s.variogram.empty()) throw SessionError("The session file is damaged: it names no variogram file.");
    if (const auto block = object.find("block"); block != object.end() && !block->is_null()) s.block = Field<int>(object, "block", 1);
    for (const json& r : Field<json>(object, "rows", json::array()))
        s.rows.push_back({Field<std::string>(r, "structure", ""), Field<bool>(r, "ticked", false), Field<std::string>(r, "cc", ""),
                          Field<std::string>(r, "a", "")});
    s.method = Field<std::string>(object, "method", "ls");
    if (!CriterionWithKey(s.method)) throw SessionError("The session file is damaged: its method \"" + s.method + "\" is unknown.");
    s.permissible = Field<bool>(object, "permissible", false);
    s.maxRange = Field<double>(object, "max_range", 0);
    const json directions = Field<json>(object, "directions", json::object());
    s.directionRoles = Field<std::vector<std::string>>(directions, "roles", {});
    s.angles = Field<std::array<std::string, 3>>(directions, "angles", {"0", "0", "0"});
    if (const auto rows = directions.find("rows"); rows != directions.end() && rows->is_array()) {
        ModelSnapshot model;
        model.ticks.assign(static_cast<std::size_t>(kTableRows), false);
        model.cells.resize(static_cast<std::size_t>(kTableRows));
        for (const json& r : *rows) {
            const std::optional<StructureType> type = TypeNamed(Field<std::string>(r, "structure", ""));
            if (!type) continue;
            const auto row = static_cast<std::size_t>(RowOf(*type));
            model.ticks[row] = Field<bool>(r, "ticked", false);
            model.cells[row] = Field<std::vector<std::string>>(r, "cells", {});
        }
        const std::string method = Field<std::string>(directions, "method", "ls");
        const std::optional<Criterion> criterion = CriterionWithKey(method);
        if (!criterion) throw SessionError("The session file is damaged: its Directions method \"" + method + "\" is unknown.");
        model.method = *criterion == Criterion::LeastSquares ? 0 : 1;
        s.directionModel = std::move(model);
        s.directionPermissible = Field<bool>(directions, "permissible", false);
    }
    if (const auto kept = object.find("kept"); kept != object.end() && kept->is_object()) {
        SessionKept k;
        for (const json& st : Field<json>(*kept, "structures", json::array()))
            k.structures.push_back({Field<std::string>(st, "structure", ""), Field<double>(st, "a", 0), Field<double>(st, "c", 0)});
        k.method = Field<std::string>(*kept, "method", "ls");
        k.fitError = Field<std::string>(*kept, "fit_error", "");
        s.kept = std::move(k);
    }
    return s;
}

void WriteSessionFile(const std::string& path, const Session& session) { ReplaceFileAtomically(path, SessionJson(session)); }

Session ReadSessionFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SessionError("The session file " + path + " cannot be read.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ParseSession(bytes.str());
}

std::string StoredVariogramPath(const std::string& sessionPath, const std::string& variogramPath)
{
    std::error_code error;
    const fs::path folder = fs::absolute(fs::path(sessionPath), error).parent_path();
    const fs::path file = fs::absolute(fs::path(variogramPath), error);
    if (error) return variogramPath;
    const fs::path relative = file.lexically_relative(folder);
    return relative.empty() ? variogramPath : relative.generic_string();
}

std::string ResolvedVariogramPath(const std::string& sessionPath, const std::string& stored)
{
    const fs::path path(stored);
    if (path.is_absolute()) return stored;
    std::error_code error;
    return (fs::absolute(fs::path(sessionPath), error).parent_path() / path).lexically_normal().string();
}

FileFingerprint FingerprintOf(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return {bytes.size(), text};
}

std::optional<std::string> VariogramFileProblem(const Session& session, const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::path(path), error))
        return "The session's variogram file was not found: " + path + " (the session names \"" + session.variogram + "\").";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const FileFingerprint found = FingerprintOf(bytes.str());
    if (session.variogramDigest.empty() || (found.size == session.variogramSize && found.digest == session.variogramDigest))
        return std::nullopt;
    return "The session's variogram file has changed since the session was saved: " + path + " now has " +
           std::to_string(found.size) + " bytes (" + std::to_string(session.variogramSize) + " when saved)" +
           (found.size == session.variogramSize ? ", and other bytes" : "") + ". The session was opened on the file as it is now.";
}

std::vector<SessionRow> SessionRowsOf(const ModelTable& table)
{
    std::vector<SessionRow> rows;
    for (int row = kNuggetRow; row < table.rowCount(); ++row) {
        const StructureType type = TypeOfRow(row);
        const bool hasRangeCell = ParameterCountOf(type) != 1;
        rows.push_back({std::string(Info(type).name), table.isChecked(row), table.cell(kCcColumn, row),
                        hasRangeCell ? table.cell(kRangeColumn, row) : std::string()});
    }
    return rows;
}

std::vector<std::optional<bool>> SessionTicks(const std::vector<SessionRow>& rows)
{
    std::vector<std::optional<bool>> ticks(static_cast<std::size_t>(kTableRows));
    for (const SessionRow& r : rows)
        if (const std::optional<StructureType> type = TypeNamed(r.structure)) ticks[static_cast<std::size_t>(RowOf(*type))] = r.ticked;
    return ticks;
}

void WriteSessionTexts(ModelTable& table, const std::vector<SessionRow>& rows)
{
    for (const SessionRow& r : rows) {
        const std::optional<StructureType> type = TypeNamed(r.structure);
        if (!type) continue;
        const int row = RowOf(*type);
        table.setCell(kCcColumn, row, r.cc);
        if (ParameterCountOf(*type) != 1) table.setCell(kRangeColumn, row, r.a);
    }
}

SessionKept SessionKeptOf(const KeptModel& kept, double maxGamma)
{
    SessionKept s;
    for (const Structure& st : kept.model.used())
        s.structures.push_back({std::string(Info(st.type).name), st.a, DenormaliseGamma(st.c, maxGamma)});
    s.method = std::string(Info(kept.method).key);
    s.fitError = kept.fitErrorText;
    return s;
}

KeptModel KeptModelOf(const SessionKept& kept, double maxGamma)
{
    KeptModel k;
    for (const SessionStructure& st : kept.structures) {
        const std::optional<StructureType> type = TypeNamed(st.structure);
        if (!type || k.model.count >= kMaxStructures) continue;
        k.model.structures[static_cast<std::size_t>(k.model.count++)] = {*type, st.a, NormaliseGamma(st.c, maxGamma)};
    }
    k.method = CriterionWithKey(kept.method).value_or(Criterion::LeastSquares);
    k.fitErrorText = kept.fitError;
    return k;
}

} // namespace kardel
