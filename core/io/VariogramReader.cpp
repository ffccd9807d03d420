// Reader of the experimental variogram file: title line, then one group of four numbers per lag
// (lag number, average distance, variogram value, number of pairs), normalised by the largest
// variogram value once the whole file is read.
#include "core/io/VariogramReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "core/data/Errors.h"

namespace kardel {

namespace {

constexpr char kCtrlZ = 26;                      // ends the file wherever it stands
constexpr std::size_t kIntegerItemLength = 32;   // longest integer item; the rest is the next item
constexpr std::size_t kRealItemLength = 64;      // longest real item
constexpr std::int32_t kExponentCap = 100000;    // far beyond any double; keeps the sum finite

// Separators are every byte of code 32 or below: blanks, tabs, CR, LF, other control codes.
[[nodiscard]] inline bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

[[nodiscard]] inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] inline int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void RaiseMalformed(std::string_view item)
{
    throw InputOutputError("Malformed number in the variogram file: '" + std::string(item) + "'");
}

[[noreturn]] void RaiseTooLarge()
{
    throw InputOutputError("The variogram file is larger than " + std::to_string(kMaxInputFileBytes) + " bytes");
}

[[noreturn]] void RaiseNotEightBitText()
{
    throw InputOutputError(kNotEightBitText);
}

[[noreturn]] void RaiseNegativePairs(std::int32_t pairs)
{
    throw InputOutputError("The number of pairs is negative: " + std::to_string(pairs));
}

// 1 to 8 hexadecimal digits taken as a 32-bit pattern, so that FFFFFFFF is -1.
[[nodiscard]] std::optional<std::int32_t> ParseHexDigits(std::string_view digits)
{
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (const char c : digits) {
        const int v = HexValue(c);
        if (v < 0) return std::nullopt;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(v);
    }
    return static_cast<std::int32_t>(pattern);
}

// Token-wise reader over the bytes of one file, up to its end or its first Ctrl-Z.
class InputReader {
public:
    explicit InputReader(std::string_view bytes)
        : FPos(bytes.data()), FEnd(bytes.data() + bytes.size())
    {
        if (const void* z = std::memchr(FPos, kCtrlZ, bytes.size())) FEnd = static_cast<const char*>(z);
    }

    // Drops the rest of the current line, up to and including its LF, or to the end. A CR on
    // its own does not end a line.
    void SkipLine()
    {
        const void* lf = std::memchr(FPos, '\n', static_cast<std::size_t>(FEnd - FPos));
        FPos = lf ? static_cast<const char*>(lf) + 1 : FEnd;
    }

    // Skips separators; false when nothing but separators remained, which is the end of the data.
    [[nodiscard]] bool SkipToItem()
    {
        while (FPos != FEnd && IsSeparator(*FPos)) ++FPos;
        FMark = FPos;
        return FPos != FEnd;
    }

    // Where the item read last (or the lag about to be read) begins: the place a fault names.
    [[nodiscard]] const char* mark() const { return FMark; }

    // The first NUL byte between the read position and the end of the data, or nullptr.
    [[nodiscard]] const char* FirstNul() const
    {
        return static_cast<const char*>(std::memchr(FPos, '\0', static_cast<std::size_t>(FEnd - FPos)));
    }

    // The lag number and the number of pairs. 0 when the file ends first.
    [[nodiscard]] std::int32_t ReadInteger()
    {
        const std::string_view item = NextItem(kIntegerItemLength);
        if (item.empty()) return 0;
        const std::optional<std::int32_t> value = ParseIntegerItem(item);
        if (!value) RaiseMalformed(item);
        return *value;
    }

    // The average distance and the variogram value. 0 when the file ends first.
    [[nodiscard]] double ReadReal()
    {
        const std::string_view item = NextItem(kRealItemLength);
        if (item.empty()) return 0;
        const std::optional<double> value = ParseRealItem(item);
        if (!value) RaiseMalformed(item);
        return *value;
    }

private:
    // The next item, cut at maxLength bytes; empty when only separators remain. The separator
    // that ends the item stays unread.
    [[nodiscard]] std::string_view NextItem(std::size_t maxLength)
    {
        (void)SkipToItem();
        const char* start = FPos;  // also the mark, set by SkipToItem
        const char* limit = static_cast<std::size_t>(FEnd - FPos) > maxLength ? FPos + maxLength : FEnd;
        while (FPos != limit && !IsSeparator(*FPos)) ++FPos;
        return {start, static_cast<std::size_t>(FPos - start)};
    }

    const char* FPos;
    const char* FEnd;
    const char* FMark = FPos;
};

// Where a fault of ReadInputBytes stands: the faulty item (kWholeFile for a fault of the whole
// file), or, once the reading is done, the lag of the largest value and that value.
struct ReadProgress {
    std::size_t faultOffset = kWholeFile;
    std::size_t largestOffset = kWholeFile;
    bool normalising = false;
    double maxGamma = -1;
};

void ReadAndNormalise(std::string_view bytes, VariogramData& data, ReadProgress& progress)
{
    ResetForLoad(data);
    try {
        ReadRawLags(bytes, data, &progress.faultOffset, &progress.largestOffset);
        progress.normalising = true;
        progress.maxGamma = data.maxGamma();
        CheckBeforeNormalising(data, bytes.empty() ? kEmptyFileText : kNoLagLineText);
        NormaliseLags(data);
    } catch (...) {
        ResetForLoad(data);
        throw;
    }
}

} // namespace

// Divides every variogram value by MaxGamma, in index order.
void NormaliseLags(VariogramData& data)
{
    const std::int32_t count = data.lags.count();
    for (std::int32_t i = 0; i < count; ++i) {
        LagEntry entry = data.lags.at(i);
        entry.gamma = NormaliseGamma(entry.gamma, data.maxGamma());
        data.lags.setAt(i, entry);
    }
}

// The state every load starts from and every failed load ends in: no lags, MaxGamma -1.
void ResetForLoad(VariogramData& data)
{
    if (data.lags.count() > 0) data.lags.clear();
    data.maxGammaLag = LagEntry{};
    data.maxGammaLag.gamma = -1;
}

namespace {

// The bytes of a stream up to its end, refused past kMaxInputFileBytes.
std::string ReadWholeStream(std::istream& in, const std::string& fileName)
{
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer), in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxInputFileBytes) RaiseTooLarge();
    }
    if (in.bad()) throw InputOutputError("Cannot read '" + fileName + "': " + std::strerror(errno));
    return bytes;
}

} // namespace

// The whole file as bytes; throws InputOutputError when it cannot be opened or read, or once it has
// given more than kMaxInputFileBytes (files and streams alike).
std::string ReadWholeFile(const std::string& fileName)
{
    // The system would open the name up to its NUL byte: another file than the one named.
    if (fileName.find('\0') != std::string::npos) {
        std::string shown;  // a message is a C string: the NUL is shown as \0
        for (const char c : fileName) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw InputOutputError("Cannot open '" + shown + "': the name holds a NUL byte");
    }
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) throw InputOutputError("Cannot open '" + fileName + "': " + std::strerror(errno));
    return ReadWholeStream(in, fileName);
}

std::string ReadInputSource(const std::string& fileName)
{
    if (fileName != "-") return ReadWholeFile(fileName);
    return ReadWholeStream(std::cin, "standard input");
}

std::optional<std::int32_t> ParseIntegerItem(std::string_view item)
{
    if (item.empty()) return std::nullopt;
    const char first = item.front();
    // Hexadecimal forms, only without a sign.
    if (first == '$' || first == 'x' || first == 'X') return ParseHexDigits(item.substr(1));
    if (item.size() >= 2 && first == '0' && (item[1] == 'x' || item[1] == 'X')) return ParseHexDigits(item.substr(2));

    std::size_t i = 0;
    const bool negative = first == '-';
    if (first == '+' || first == '-') ++i;
    if (i == item.size()) return std::nullopt;
    // Magnitude up to 2^31 (the most negative value); anything beyond stops the scan.
    constexpr std::int64_t kLimit = 2147483648LL;
    std::int64_t magnitude = 0;
    for (; i < item.size(); ++i) {
        if (!IsDigit(item[i])) return std::nullopt;
        magnitude = magnitude * 10 + (item[i] - '0');
        if (magnitude > kLimit) return std::nullopt;
    }
    if (negative) return static_cast<std::int32_t>(-magnitude);
    if (magnitude == kLimit) return std::nullopt;
    return static_cast<std::int32_t>(magnitude);
}

std::optional<double> ParseRealItem(std::string_view item)
{
    const std::size_t n = item.size();
    std::size_t i = 0;
    const bool negative = n > 0 && item[0] == '-';
    if (n > 0 && (item[0] == '+' || item[0] == '-')) ++i;
    if (i == n) return std::nullopt;  // empty, or a sign alone

    // [digits] [. [digits]] [(E|e) [sign] digits]
    const std::size_t intStart = i;
    while (i < n && IsDigit(item[i])) ++i;
    const std::string_view intDigits = item.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < n && item[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < n && IsDigit(item[i])) ++i;
        fracDigits = item.substr(fracStart, i - fracStart);
    }
    std::int32_t exponent = 0;
    if (i < n && (item[i] == 'e' || item[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (item[i] == '+' || item[i] == '-')) negativeExponent = item[i++] == '-';
        const std::size_t expStart = i;
        for (; i < n && IsDigit(item[i]); ++i)
            if (exponent < kExponentCap) exponent = exponent * 10 + (item[i] - '0');
        if (i == expStart) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    // No mantissa digits at all ("." or "e5"): the value is 0.
    if (intDigits.empty() && fracDigits.empty()) return negative ? -0.0 : 0.0;

    // The text is now in the form the correctly rounded conversion takes, once a "+" is dropped.
    const char* begin = item.data() + (item[0] == '+' ? 1 : 0);
    const char* end = item.data() + n;
    double value = 0;
    const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
    if (r.ec == std::errc{} && r.ptr == end) return value;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;

    // Out of range is either beyond the largest double or below the smallest subnormal. The
    // decimal exponent of the leading non-zero digit tells which.
    std::int32_t lead = 0;
    const std::size_t nz = intDigits.find_first_not_of('0');
    if (nz != std::string_view::npos) {
        lead = static_cast<std::int32_t>(intDigits.size() - nz) - 1;
    } else {
        const std::size_t fz = fracDigits.find_first_not_of('0');
        if (fz == std::string_view::npos) return negative ? -0.0 : 0.0;
        lead = -static_cast<std::int32_t>(fz) - 1;
    }
    if (lead + exponent > 0) throw OverflowError();
    return negative ? -0.0 : 0.0;  // underflow gives 0 quietly
}

void ReadRawLags(std::string_view bytes, VariogramData& data, std::size_t* faultOffset, std::size_t* largestOffset)
{
    ResetForLoad(data);
    // Faults of the whole file stand nowhere in it.
    if (faultOffset != nullptr) *faultOffset = kWholeFile;
    if (largestOffset != nullptr) *largestOffset = kWholeFile;
    if (bytes.size() > kMaxInputFileBytes) RaiseTooLarge();
    // UTF-16 is not the 8-bit text the reader takes: read byte by byte, the NUL high bytes
    // would split every number into digits, and some files would load as nonsense. It is
    // known by its byte-order mark or, without one, by its NUL bytes.
    if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff")) RaiseNotEightBitText();
    InputReader reader(bytes);
    const char* faultAt = nullptr;  // set for a NUL byte; else the reader's mark
    try {
        reader.SkipLine();  // the title line, whatever it holds
        if (const char* nul = reader.FirstNul()) {
            faultAt = nul;
            RaiseNotEightBitText();
        }
        // The data end where only separators remain: trailing blank text adds no lag.
        double largest = 0;
        while (reader.SkipToItem()) {
            const char* lagStart = reader.mark();
            LagEntry* entry = nullptr;
            data.lags.add(entry);
            (void)reader.ReadInteger();  // the lag number: checked, not kept
            entry->distance = reader.ReadReal();
            entry->gamma = reader.ReadReal();
            entry->pairs = reader.ReadInteger();
            if (entry->pairs < 0) RaiseNegativePairs(entry->pairs);
            reader.SkipLine();  // further columns, such as the tail and head means
            // Strictly greater: the first of several equal largest values wins.
            if (entry->gamma > data.maxGammaLag.gamma) data.maxGammaLag = *entry;
            // The same rule from the first lag on, whatever its value: the place a fault of the
            // largest value names.
            if (largestOffset != nullptr && (data.lags.count() == 1 || entry->gamma > largest)) {
                largest = entry->gamma;
                *largestOffset = static_cast<std::size_t>(lagStart - bytes.data());
            }
        }
    } catch (...) {
        if (faultAt == nullptr) faultAt = reader.mark();
        if (faultOffset != nullptr) *faultOffset = static_cast<std::size_t>(faultAt - bytes.data());
        ResetForLoad(data);
        throw;
    }
}

void ReadInputBytes(std::string_view bytes, VariogramData& data)
{
    ReadProgress progress;
    ReadAndNormalise(bytes, data, progress);
}

std::string NormalisationFaultReason(double maxGamma, const char* what)
{
    if (maxGamma == 0) return std::string(kAllValuesZeroText) + " (" + what + ")";
    return what;
}

void CheckBeforeNormalising(const VariogramData& data, const char* noLagsText)
{
    if (data.lags.count() == 0) throw InputOutputError(noLagsText);
    if (data.maxGamma() < 0) throw InputOutputError(kAllValuesBelowZeroText);
}

std::optional<ReadFault> TryReadInputBytes(std::string_view bytes, VariogramData& data)
{
    ReadProgress progress;
    try {
        ReadAndNormalise(bytes, data, progress);
        return std::nullopt;
    } catch (const KardelError& e) {
        if (!progress.normalising) {
            if (progress.faultOffset == kWholeFile) return ReadFault{e.what()};
            return ReadingFaultAt(bytes, progress.faultOffset, e);
        }
        const std::string reason = NormalisationFaultReason(progress.maxGamma, e.what());
        if (progress.largestOffset == kWholeFile) return ReadFault{reason};
        ReadFault fault = FaultAt(bytes, progress.largestOffset, reason);
        fault.column = 0;  // the line of the largest value is the place
        return fault;
    } catch (const std::exception& e) {
        return ReadFault{e.what()};  // memory, not the file: no place in it
    }
}

ReadFault FaultAt(std::string_view bytes, std::size_t offset, std::string reason)
{
    const std::string_view before = bytes.substr(0, std::min(offset, bytes.size()));
    const std::size_t lineStart = before.rfind('\n');
    ReadFault fault{std::move(reason)};
    fault.line = 1 + static_cast<std::int32_t>(std::count(before.begin(), before.end(), '\n'));
    fault.column = 1 + static_cast<std::int32_t>(lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1);
    return fault;
}

ReadFault ReadingFaultAt(std::string_view bytes, std::size_t offset, const std::exception& e)
{
    std::string reason = e.what();
    // A number beyond a double: the item itself says which.
    if (dynamic_cast<const OverflowError*>(&e) != nullptr && offset < bytes.size()) {
        const std::string_view rest = bytes.substr(offset, kRealItemLength);
        const auto itemEnd = std::find_if(rest.begin(), rest.end(), IsSeparator);
        reason = "The value '" + std::string(rest.begin(), itemEnd) + "' is not finite as a 64-bit float (" + reason + ")";
    }
    return FaultAt(bytes, offset, std::move(reason));
}

std::string FaultText(const ReadFault& fault, std::int32_t block)
{
    std::string place;
    if (block > 0) place = "Block " + std::to_string(block);
    if (fault.line > 0) place += (place.empty() ? "Line " : ", line ") + std::to_string(fault.line);
    if (fault.line > 0 && fault.column > 0) place += ", column " + std::to_string(fault.column);
    return place.empty() ? fault.reason : place + ": " + fault.reason;
}

} // namespace kardel
