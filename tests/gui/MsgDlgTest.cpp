#include <QtTest>
class MsgDlgTest : public QObject { Q_OBJECT };
QTEST_MAIN(MsgDlgTest)
#include "MsgDlgTest.moc"
