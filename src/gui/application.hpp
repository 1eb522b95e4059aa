#pragma once
// The one QApplication of a process, made on first use.

class QApplication;

namespace kestrova::gui {

// The process's application object, made when there is none yet. With
// `headless` the toolkit is loaded on its offscreen platform, so no display is
// needed (the self-test). LC_NUMERIC is pinned to "C" again right after the
// object is made, because the toolkit sets the locale from the environment and
// the PDF writers format numbers by it. Call on the thread that will run the
// event loop.
QApplication& ensure_application(bool headless = false);

}  // namespace kestrova::gui
