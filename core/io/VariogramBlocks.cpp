// Reader of a file of several variogram blocks: the file is cut into blocks by the first item
// of each line, and every block is read by the one-block reader as a file of its own.
#include "core/io/VariogramBlocks.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace kardel {

namespace {

constexpr char kCtrlZ = 26;                     // ends the file wherever it stands
constexpr std::size_t kIntegerItemLength = 32;  // as the reader cuts the lag number
constexpr std::size_t kRealItemLength = 64;

[[nodiscard]] inline bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// The end of the data: the first Ctrl-Z, or the end of the bytes.
[[nodiscard]] std::size_t DataEnd(std::string_view bytes)
{
    const std::size_t z = bytes.find(kCtrlZ);
    return z == std::string_view::npos ? bytes.size() : z;
}

// 1-based line of the file on which the byte at `offset` stands.
[[nodiscard]] std::int32_t LineAt(std::string_view bytes, std::size_t offset)
{
    const std::size_t upTo = std::min(offset, bytes.size());
    return 1 + static_cast<std::int32_t>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(upTo), '\n'));
}

// 1-based number of the block whose span holds `offset`.
[[nodiscard]] std::int32_t BlockAt(const std::vector<VariogramBlockSpan>& spans, std::size_t offset)
{
    std::int32_t block = 1;
    for (std::size_t i = 1; i < spans.size() && spans[i].begin <= offset; ++i) block = static_cast<std::int32_t>(i) + 1;
    return block;
}

// The title line of a block, without its line end (LF or CR LF), cut at the end of the data.
[[nodiscard]] std::string TitleOf(std::string_view span)
{
    std::string_view title = span.substr(0, std::min(span.find('\n'), DataEnd(span)));
    if (title.size() < span.size() && span[title.size()] == '\n' && title.ends_with('\r')) title.remove_suffix(1);
    return std::string(title);
}

} // namespace

VariogramBlockError::VariogramBlockError(std::int32_t block, std::int32_t line, const std::string& reason,
                                         std::int32_t column)
    : InputOutputError(FaultText(ReadFault{reason, line, column}, block)), block_(block), line_(line), column_(column),
      reason_(reason)
{
}

bool IsNumberItem(std::string_view item)
{
    if (ParseIntegerItem(item.substr(0, kIntegerItemLength))) return true;
    try {
        return ParseRealItem(item.substr(0, kRealItemLength)).has_value();
    } catch (const OverflowError&) {
        return true;  // a number, only too large: the block's reading reports it
    }
}

std::vector<VariogramBlockSpan> SplitVariogramBlocks(std::string_view bytes)
{
    const std::size_t end = DataEnd(bytes);
    std::vector<VariogramBlockSpan> spans{{0, bytes.size(), 1}};
    std::size_t lineEnd = bytes.substr(0, end).find('\n');  // of the title line
    std::int32_t line = 1;
    // The next item of the line from `from` on: [start, end), start at the line's LF or the end
    // of the data when the line holds no more.
    const auto nextItem = [&](std::size_t from) {
        while (from < end && bytes[from] != '\n' && IsSeparator(bytes[from])) ++from;
        std::size_t itemEnd = from;
        while (itemEnd < end && !IsSeparator(bytes[itemEnd])) ++itemEnd;
        return std::pair{from, itemEnd};
    };
    const auto isItem = [&](std::pair<std::size_t, std::size_t> item) { return item.first < item.second; };
    const auto isNumber = [&](std::pair<std::size_t, std::size_t> item) {
        return isItem(item) && IsNumberItem(bytes.substr(item.first, item.second - item.first));
    };
    while (lineEnd != std::string_view::npos) {
        const std::size_t lineStart = lineEnd + 1;
        ++line;
        const auto first = nextItem(lineStart);
        std::size_t scanned = first.first;
        if (isItem(first) && !IsNumberItem(bytes.substr(first.first, first.second - first.first))) {
            // A lag line whose lag number is malformed is no title: its block's reading reports it.
            bool lagLine = true;
            auto item = first;
            for (int i = 0; i < 3 && lagLine; ++i) {
                item = nextItem(item.second);
                lagLine = isNumber(item);
            }
            scanned = item.first;
            if (!lagLine) {
                spans.back().end = lineStart;
                spans.push_back({lineStart, bytes.size(), line});
            }
        }
        lineEnd = scanned < end ? bytes.substr(0, end).find('\n', scanned) : std::string_view::npos;
    }
    return spans;
}

std::vector<VariogramBlock> ReadVariogramBlocks(std::string_view bytes)
{
    // A file beyond the bound is refused as a whole, with the one-block reader's own message.
    VariogramData scratch;
    if (bytes.size() > kMaxInputFileBytes) ReadRawLags(bytes, scratch);

    const std::vector<VariogramBlockSpan> spans = SplitVariogramBlocks(bytes);
    // 8-bit text holds no NUL byte after its first line, title lines of later blocks included.
    const std::size_t end = DataEnd(bytes);
    const std::size_t firstLineEnd = bytes.substr(0, end).find('\n');
    if (firstLineEnd != std::string_view::npos) {
        const std::size_t nul = bytes.substr(0, end).find('\0', firstLineEnd);
        if (nul != std::string_view::npos) {
            const ReadFault fault = FaultAt(bytes, nul, kNotEightBitText);
            throw VariogramBlockError(BlockAt(spans, nul), fault.line, fault.reason, fault.column);
        }
    }

    std::vector<VariogramBlock> blocks;
    blocks.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const VariogramBlockSpan& span = spans[i];
        const std::string_view spanBytes = bytes.substr(span.begin, span.end - span.begin);
        std::size_t faultOffset = kWholeFile;
        std::size_t largestOffset = kWholeFile;
        try {
            ReadRawLags(spanBytes, scratch, &faultOffset, &largestOffset);
        } catch (const KardelError& e) {
            const std::int32_t number = static_cast<std::int32_t>(i) + 1;
            // A fault of the whole span stands at its title line.
            if (faultOffset == kWholeFile) throw VariogramBlockError(number, span.titleLine, e.what());
            const ReadFault fault = ReadingFaultAt(bytes, span.begin + faultOffset, e);
            throw VariogramBlockError(number, fault.line, fault.reason, fault.column);
        }
        VariogramBlock& block = blocks.emplace_back();
        block.title = TitleOf(spanBytes);
        block.titleLine = span.titleLine;
        const auto entries = scratch.lags.entries();
        block.lags.assign(entries.begin(), entries.end());
        block.maxGammaLag = scratch.maxGammaLag;
        if (largestOffset != kWholeFile) block.largestLine = LineAt(bytes, span.begin + largestOffset);
        for (const LagEntry& e : entries) block.totalPairs += e.pairs;
    }
    return blocks;
}

void LoadBlock(const VariogramBlock& block, VariogramData& data)
{
    ResetForLoad(data);
    try {
        for (const LagEntry& lag : block.lags) {
            LagEntry* entry = nullptr;
            data.lags.add(entry);
            *entry = lag;
        }
        data.maxGammaLag = block.maxGammaLag;
        CheckBeforeNormalising(data, kBlockWithoutLagsText);
        NormaliseLags(data);
    } catch (...) {
        ResetForLoad(data);
        throw;
    }
}

std::optional<ReadFault> TryLoadBlock(const VariogramBlock& block, VariogramData& data)
{
    try {
        LoadBlock(block, data);
        return std::nullopt;
    } catch (const KardelError& e) {
        if (block.lags.empty()) return ReadFault{e.what(), block.titleLine};
        // More lags than the table holds is a fault of the block's reading, already reported
        // by ReadVariogramBlocks; what is left is its largest value.
        return ReadFault{NormalisationFaultReason(block.maxGamma(), e.what()), block.largestLine};
    } catch (const std::exception& e) {
        return ReadFault{e.what()};  // memory, not the block: no place in it
    }
}

} // namespace kardel
