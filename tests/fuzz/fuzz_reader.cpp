// Fuzz target: the input reader over arbitrary bytes, against a second, deliberately plain
// reading of the same file rules. A load either succeeds with every lag as read and every Gamma
// equal to its raw value divided by MaxGamma, or shows the one error message and leaves an empty
// table with MaxGamma at -1. The block reader's blocks each load as their own bytes do.
// AddressSanitizer and LeakSanitizer watch the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"
#include "shell/LoadCommand.h"

namespace {

class Sink final : public kardel::MessageSink {
public:
    void showMessage(const std::string& text) override { Messages.push_back(text); }
    std::vector<std::string> Messages;
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

// The file rules once more, written for clarity rather than speed: title line, items separated
// by bytes of code 32 or below, items cut at 32 (integer) or 64 (real) bytes, the rest of a line
// dropped after its fourth number, Ctrl-Z ending the file, no NUL byte after the title and no
// UTF-16 byte-order mark, no negative number of pairs. nullopt means the load must fail before
// the normalisation.
class Reference {
public:
    explicit Reference(std::string_view bytes) : FText(bytes.substr(0, bytes.find('\x1a'))) {}

    std::optional<std::vector<kardel::LagEntry>> Read()
    {
        if (FText.starts_with("\xff\xfe") || FText.starts_with("\xfe\xff")) return std::nullopt;
        SkipLine();
        if (FText.find('\0', FPos) != std::string_view::npos) return std::nullopt;
        std::vector<kardel::LagEntry> lags;
        for (;;) {
            while (FPos < FText.size() && Blank(FText[FPos])) ++FPos;
            if (FPos == FText.size()) return lags;
            if (lags.size() == static_cast<std::size_t>(kardel::LagTable::kCapacity)) return std::nullopt;
            kardel::LagEntry e;
            const std::optional<std::int32_t> lagNumber = Integer();  // checked, not kept
            const std::optional<double> distance = Real();
            const std::optional<double> gamma = Real();
            const std::optional<std::int32_t> pairs = Integer();
            if (!lagNumber || !distance || !gamma || !pairs || *pairs < 0) return std::nullopt;
            e.distance = *distance;
            e.gamma = *gamma;
            e.pairs = *pairs;
            SkipLine();
            lags.push_back(e);
        }
    }

private:
    static bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

    void SkipLine()
    {
        const std::size_t lf = FText.find('\n', FPos);
        FPos = lf == std::string_view::npos ? FText.size() : lf + 1;
    }

    std::string_view Item(std::size_t maxLength)
    {
        while (FPos < FText.size() && Blank(FText[FPos])) ++FPos;
        const std::size_t start = FPos;
        while (FPos < FText.size() && FPos - start < maxLength && !Blank(FText[FPos])) ++FPos;
        return FText.substr(start, FPos - start);
    }

    std::optional<std::int32_t> Integer()
    {
        const std::string_view item = Item(32);
        if (item.empty()) return 0;
        return kardel::ParseIntegerItem(item);
    }

    std::optional<double> Real()
    {
        const std::string_view item = Item(64);
        if (item.empty()) return 0.0;
        try {
            return kardel::ParseRealItem(item);
        } catch (const kardel::OverflowError&) {
            return std::nullopt;
        }
    }

    std::string_view FText;
    std::size_t FPos = 0;
};

// Raw / MaxGamma as the normalisation stores it; nullopt where it raises (0 / 0, x / 0, a
// quotient beyond a double).
std::optional<double> Normalised(double raw, double maxGamma)
{
    if (maxGamma == 0) return std::nullopt;
    const double q = static_cast<double>(static_cast<long double>(raw) / maxGamma);
    if (q - q != 0) return std::nullopt;  // an infinity
    return q;
}

bool SameLag(const kardel::LagEntry& a, const kardel::LagEntry& b)
{
    return std::memcmp(&a.distance, &b.distance, sizeof a.distance) == 0 &&
           std::memcmp(&a.gamma, &b.gamma, sizeof a.gamma) == 0 && a.pairs == b.pairs;
}

// The block reader over the same bytes: it fails, or gives one block per span, each of which
// loads exactly as the span's bytes do when read as a file of their own.
void CheckBlocks(std::string_view text)
{
    const std::vector<kardel::VariogramBlockSpan> spans = kardel::SplitVariogramBlocks(text);
    Check(!spans.empty() && spans.front().begin == 0 && spans.back().end == text.size());
    std::vector<kardel::VariogramBlock> blocks;
    try {
        blocks = kardel::ReadVariogramBlocks(text);
    } catch (const kardel::KardelError&) {
        return;
    }
    Check(blocks.size() == spans.size());
    static kardel::VariogramData fromBlock, alone;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        bool blockLoads = true, aloneLoads = true;
        try {
            kardel::LoadBlock(blocks[i], fromBlock);
        } catch (const kardel::KardelError&) {
            blockLoads = false;
        }
        try {
            kardel::ReadInputBytes(text.substr(spans[i].begin, spans[i].end - spans[i].begin), alone);
        } catch (const kardel::KardelError&) {
            aloneLoads = false;
        }
        Check(blockLoads == aloneLoads);
        Check(fromBlock.lags.count() == alone.lags.count() && SameLag(fromBlock.maxGammaLag, alone.maxGammaLag));
        for (std::int32_t k = 0; k < alone.lags.count(); ++k) Check(SameLag(fromBlock.lags.at(k), alone.lags.at(k)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    CheckBlocks(text);
    // One table for every input, as the window has: its 100001 slots are allocated once, and
    // each input finds the table as the previous loads left it. Something is loaded first,
    // which every load must drop whatever happens.
    static kardel::VariogramData data;
    Sink earlierSink;
    Check(kardel::LoadInputBytes("Earlier\n1 5 3 7\n2 6 4 8\n", data, earlierSink));

    Sink sink;
    const bool ok = kardel::LoadInputBytes(text, data, sink);
    Check(sink.Messages.size() == 1);
    // A failure: the one message, then the detail on a line of its own.
    Check(ok ? sink.Messages[0] == kardel::kFileLoadedText
             : sink.Messages[0].starts_with(std::string(kardel::kFileErrorsText) + "\n"));

    // The expected outcome: the plain reading, the largest raw value (the first of equals), and
    // every value divided by it; no lag, or no value of 0 or above, is no variogram.
    std::optional<std::vector<kardel::LagEntry>> expected = Reference(text).Read();
    kardel::LagEntry maxLag{};
    maxLag.gamma = -1;
    if (expected) {
        for (const kardel::LagEntry& e : *expected)
            if (e.gamma > maxLag.gamma) maxLag = e;
        if (expected->empty() || maxLag.gamma < 0) expected.reset();
    }
    if (expected) {
        for (kardel::LagEntry& e : *expected) {
            const std::optional<double> g = Normalised(e.gamma, maxLag.gamma);
            if (!g) {
                expected.reset();
                break;
            }
            e.gamma = *g;
        }
    }

    Check(ok == expected.has_value());
    if (!ok) {
        Check(data.lags.count() == 0 && data.maxGamma() == -1);
        return 0;
    }
    Check(data.lags.count() == static_cast<std::int32_t>(expected->size()));
    Check(SameLag(data.maxGammaLag, maxLag));
    for (std::int32_t i = 0; i < data.lags.count(); ++i)
        Check(SameLag(data.lags.at(i), (*expected)[static_cast<std::size_t>(i)]));
    return 0;
}
