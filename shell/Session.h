// A session file (.kardel): the variogram file, the block, the Directions roles and angles, the
// model table, the method, the permissible setting and the kept model, as small versioned JSON.
// The format is described in docs/session-format.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "shell/Comparison.h"
#include "shell/ModelHistory.h"
#include "shell/ModelTable.h"

namespace kardel {

inline constexpr int kSessionVersion = 1;
inline constexpr char kSessionFormatName[] = "kardel-session";
inline constexpr char kSessionExtension[] = ".kardel";

// A session file that cannot be used; the message says why, for the user.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of the model table: its structure's name, its tick and its two texts as typed.
struct SessionRow {
    std::string structure;  // "Nugget" .. "Power"
    bool ticked = false;
    std::string cc;
    std::string a;
    bool operator==(const SessionRow&) const = default;
};

// One structure of the kept model: contribution in the units of the file.
struct SessionStructure {
    std::string structure;
    double a = 0;
    double c = 0;
    bool operator==(const SessionStructure&) const = default;
};

struct SessionKept {
    std::vector<SessionStructure> structures;
    std::string method = "ls";  // the criterion's key
    std::string fitError;       // the Fit Error box of the moment it was kept
    bool operator==(const SessionKept&) const = default;
};

struct Session {
    int version = kSessionVersion;
    std::string variogram;            // as written: relative to the session's folder where it can be
    std::uint64_t variogramSize = 0;  // bytes of the file when the session was saved
    std::string variogramDigest;      // FNV-1a 64 of those bytes, 16 hex digits
    std::optional<int> block;         // a file of several blocks: the block loaded, from 1
    std::vector<SessionRow> rows;     // in table order
    std::string method = "ls";
    bool permissible = false;
    double maxRange = 0;              // the permissible range bound; 0: the default
    // The Directions window: each block's role ("", "major", "minor", "vertical") and the angles.
    std::vector<std::string> directionRoles;
    std::array<std::string, 3> angles{"0", "0", "0"};
    // Its model table (ticks and the Cc and range texts of every row, by row), method and
    // permissible box; nullopt for a session saved without the Directions window open.
    std::optional<ModelSnapshot> directionModel;
    bool directionPermissible = false;
    std::optional<SessionKept> kept;
    bool operator==(const Session&) const = default;
};

// The session as JSON text (one object, keys as documented).
[[nodiscard]] std::string SessionJson(const Session& session);
// Reads the JSON text of a session. Throws SessionError for text that is not a session, for a
// version newer than kSessionVersion (refused, never guessed at) and for a value of the wrong kind.
[[nodiscard]] Session ParseSession(std::string_view text);

// Writes the session to `path` through the atomic writer; errors of the writing propagate.
void WriteSessionFile(const std::string& path, const Session& session);
// Reads a session file; SessionError as ParseSession, or when the file cannot be read.
[[nodiscard]] Session ReadSessionFile(const std::string& path);

// The variogram's path as a session at `sessionPath` stores it: relative to the session's folder
// (both made absolute first), or as it is where no relative path leads there.
[[nodiscard]] std::string StoredVariogramPath(const std::string& sessionPath, const std::string& variogramPath);
// The variogram file a session at `sessionPath` names: a relative path from the session's folder.
[[nodiscard]] std::string ResolvedVariogramPath(const std::string& sessionPath, const std::string& stored);

// The size and digest of a file's bytes, for Session::variogramSize and variogramDigest.
struct FileFingerprint {
    std::uint64_t size = 0;
    std::string digest;
};
[[nodiscard]] FileFingerprint FingerprintOf(std::string_view bytes);

// Whether the variogram file at `path` is the one the session was saved with: nullopt when it
// is, else the message for the user naming what was found (no file, or its size and that its
// bytes differ).
[[nodiscard]] std::optional<std::string> VariogramFileProblem(const Session& session, const std::string& path);

// The rows of a model table, and back: ticks and texts (a row the session lacks keeps its state).
[[nodiscard]] std::vector<SessionRow> SessionRowsOf(const ModelTable& table);
// The tick of every row the session names, by row; nullopt for a row it does not name.
[[nodiscard]] std::vector<std::optional<bool>> SessionTicks(const std::vector<SessionRow>& rows);
void WriteSessionTexts(ModelTable& table, const std::vector<SessionRow>& rows);

// The kept model in session form (contributions times maxGamma) and back (divided by it).
[[nodiscard]] SessionKept SessionKeptOf(const KeptModel& kept, double maxGamma);
[[nodiscard]] KeptModel KeptModelOf(const SessionKept& kept, double maxGamma);

} // namespace kardel
