// Pictures of the windows: the speed buttons' glyphs, the window icon and the About logo.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kardel {

// Indices of the image list of the main window.
enum GlyphIndex : int {
    glOpenFolder = 0,    // browse for the input file
    glFloppyDisk = 1,    // export the model
    glRunTriangle = 2,   // Run
    glQuestionMark = 3,  // About
    glStopSquare = 4,    // Cancel while a fitting run is in progress
    glTextSheet = 5,     // open the input file in the text editor
    glChart = 6          // show the variogram plot
};
inline constexpr int kGlyphCount = 7;
inline constexpr int kGlyphSize = 16;

// A 16 x 16 glyph on a transparent background.
[[nodiscard]] QPixmap Glyph(int index);

// The window icon (a red gamma with a yellow M), drawn from the SVG that is also installed.
[[nodiscard]] QIcon KardelIcon();

// The About box's logo: a red gamma with a blue italic subscript M on white.
[[nodiscard]] QPixmap AboutLogo(QSize size);

} // namespace kardel
