// Message texts name their colours the way the device texts always have
// ("clRed", "clNavy"); Qt's rich text needs real ones.
#pragma once

#include <QString>

// Replaces every colour name "clXxx" inside a color="..." attribute by its
// #RRGGBB value; other text and unknown names stay as they are.
QString WithHtmlColors(const QString& html);
