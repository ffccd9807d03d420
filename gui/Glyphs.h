// Pictures of the windows: the speed buttons' glyphs, the window icon and the About logo.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace kardel {

// Indices of the image list of the main window.
enum class GlyphIndex : std::uint8_t {
    OpenFolder = 0,    // browse for the input file
    FloppyDisk = 1,    // export the model
    RunTriangle = 2,   // Run
    QuestionMark = 3,  // About
    StopSquare = 4,    // Cancel while a fitting run is in progress
    TextSheet = 5,     // open the input file in the text editor
    Chart = 6          // show the variogram plot
};
inline constexpr int kGlyphCount = 7;
inline constexpr int kGlyphSize = 16;

// A 16 x 16 glyph on a transparent background.
[[nodiscard]] constexpr std::size_t Index(GlyphIndex glyph) { return static_cast<std::size_t>(glyph); }

[[nodiscard]] QPixmap Glyph(GlyphIndex index);

// The window icon (a red gamma with a yellow M), drawn from the SVG that is also installed.
[[nodiscard]] QIcon KardelIcon();

// The About box's logo: a red gamma with a blue italic subscript M on white.
[[nodiscard]] QPixmap AboutLogo(QSize size);

} // namespace kardel
