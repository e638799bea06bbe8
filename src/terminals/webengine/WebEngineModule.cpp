// The browser engine as a module of its own (libqra-webengine.so), loaded by
// the web page when it is first shown. Linked into the program, the engine
// would cost every run tens of MB and a few hundred ms, whether the page is
// used or not.
//
// The page talks to the view through Qt's meta-object system only (the url
// property, the loadStarted and loadFinished signals, the stop slot), so the
// module needs nothing of the program. It starts the engine and makes the
// view in two calls, so the page can let the window paint between them.
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineView>

// Qt's own (exported, undocumented) hooks for the context that every OpenGL
// context of the application shares.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

// The engine's one-time start (its threads and helper processes); it must
// run on the GUI thread and takes the better part of a second.
extern "C" Q_DECL_EXPORT void QraStartWebEngine()
{
    // The view's scene is drawn by the CPU into the window's own backing
    // store. Drawn with OpenGL, it would make Qt destroy and re-create the
    // program's main window (which vanishes and comes back) to give it an
    // OpenGL surface when the view first appears, or the window would need
    // that surface from the start, which loads the whole OpenGL stack at
    // every start-up. A device's setup pages need no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine reads the format of the shared context even when it draws
    // without OpenGL. A context that is never created answers that without
    // loading any OpenGL library.
    if (!qt_gl_global_share_context())
        qt_gl_set_global_share_context(new QOpenGLContext(QCoreApplication::instance()));
    QWebEngineProfile::defaultProfile();
}

// A view in `parent`, with its page; QraStartWebEngine has run.
extern "C" Q_DECL_EXPORT QWidget* QraCreateWebView(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    view->page();
    return view;
}
