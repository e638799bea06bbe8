// The browser engine as a module of its own (libqra-webengine.so), loaded by
// the web page when it is first shown. Linked into the program, the engine
// (and the OpenGL context it shares, made when the application starts) would
// cost every run tens of MB and a few hundred ms, whether the page is used or
// not.
//
// The page talks to the view through Qt's meta-object system only (the url
// property, the loadStarted and loadFinished signals, the stop slot), so the
// module needs nothing of the program.
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWebEngineView>

// Qt's own (exported, undocumented) hooks for the context that every OpenGL
// context of the application shares, which the engine needs. Qt makes it at
// start-up only when asked to; the engine loaded later makes it here.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

extern "C" Q_DECL_EXPORT QWidget* QraCreateWebView(QWidget* parent)
{
    if (!qt_gl_global_share_context()) {
        auto* shared = new QOpenGLContext(QCoreApplication::instance());
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
    return new QWebEngineView(parent);
}
