/*
 * Counts marked background threads in one process-wide atomic: each mark's constructor adds one
 * and its destructor takes one away.
 */
#include "gui/background.hpp"

namespace kestrova::gui {
namespace {

std::atomic<int> g_background_threads{0};

}  // namespace

BackgroundThreadMark::BackgroundThreadMark() { g_background_threads.fetch_add(1); }
BackgroundThreadMark::~BackgroundThreadMark() { g_background_threads.fetch_sub(1); }
int background_threads_running() { return g_background_threads.load(); }

}  // namespace kestrova::gui
