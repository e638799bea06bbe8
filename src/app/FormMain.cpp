/*
 * Sets up the main window's title, which carries the program version, and its starting size.
 */
#include "app/FormMain.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("QRA " QRA_VERSION " | KORVEX"));
    resize(1000, 680);
}
