// The page "Informace": logo, program version, links to the maker's web and
// to the network page, the user's guide, and the network adapters' details.
#pragma once

#include <QUrl>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QTextBrowser;

class TInfoPage : public QWidget {
    Q_OBJECT
public:
    static QUrl DefaultWebUrl();

    explicit TInfoPage(QWidget* parent = nullptr, const QUrl& webUrl = DefaultWebUrl());

    // "Zobrazit při spuštění": open the program on this page.
    bool ShowInfo() const;
    void SetShowInfo(bool show);

    QUrl WebUrl() const { return FWebUrl; }
    void SetWebUrl(const QUrl& url) { FWebUrl = url; }

    void SetAdapterInfo(const QString& text);

    QLabel* Logo;
    QLabel* LVersion;
    QLabel* LWebLink;
    QLabel* LGoToSetup;
    QCheckBox* CHBShowInfo;
    QTextBrowser* REMemo;
    QPlainTextEdit* MInfo;

Q_SIGNALS:
    void GoToNetworkPage();

private:
    void OpenWebPage();
    void LoadInfoDocument();

    QUrl FWebUrl;
};
