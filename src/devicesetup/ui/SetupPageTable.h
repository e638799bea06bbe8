// The setup pages, one builder per device type: the fields each page offers,
// the values it always writes and its notes.
#pragma once

class QWidget;
class TSetupPage;

TSetupPage* MakePageNBQ100(QWidget* parent);
TSetupPage* MakePageNBQ200(QWidget* parent);
TSetupPage* MakePageNBQTQV(QWidget* parent);
TSetupPage* MakePageNBQ400(QWidget* parent);
TSetupPage* MakePageTQV500(QWidget* parent);
TSetupPage* MakePagePMW60(QWidget* parent);
TSetupPage* MakePagePMV70(QWidget* parent);
TSetupPage* MakePageZQOld(QWidget* parent);

// The INFO link's caption before a device fills it.
inline constexpr const char* kInfoRequestCaption = "INFO request";
