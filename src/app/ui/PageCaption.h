// The bold heading every page of the setup pager starts with.
#pragma once

class QLabel;
class QString;
class QWidget;

QLabel* MakePageCaption(const QString& caption, QWidget* page);
