// The key firmware packages are enciphered with. The program reads it from
// its settings (key "FWZ.Password") with this default, so a maker can change
// it without a new build; it is never logged or shown.
#pragma once

inline constexpr char kDefaultPackagePassword[] = "trumaqo";
