#include "engine/web/idb_documents.hpp"

#include <emscripten.h>

namespace engine::web {

// The state lives on the page (Module.engineDocs): the file system's callbacks arrive there.
// JavaScript, not C++: the formatter would split its operators ("===").
// clang-format off
EM_JS(void, js_mount_documents, (const char* folderPtr), {
  var folder = UTF8ToString(folderPtr);
  var docs = Module.engineDocs = {folder: folder, ready: false, failed: false, busy: false, again: false};
  try {
    FS.mkdirTree(folder);
    FS.mount(IDBFS, {}, folder);
  } catch (e) {
    console.warn("documents: cannot mount " + folder + ": " + e);
    docs.failed = true;
    docs.ready = true;
    return;
  }
  FS.syncfs(true, function(err) {
    if (err) {
      console.warn("documents: IndexedDB cannot be read: " + err);
      docs.failed = true;
    }
    docs.ready = true;
  });
  // A page that is hidden may be closed without another word: write out what is there.
  document.addEventListener("visibilitychange", function() {
    if (document.visibilityState === "hidden" && Module.engineFlushDocuments) Module.engineFlushDocuments();
  });
  Module.engineFlushDocuments = function() {
    if (docs.failed) return;
    if (docs.busy) {
      docs.again = true;
      return;
    }
    docs.busy = true;
    FS.syncfs(false, function(err) {
      docs.busy = false;
      if (err) console.warn("documents: IndexedDB cannot be written: " + err);
      if (docs.again) {
        docs.again = false;
        Module.engineFlushDocuments();
      }
    });
  };
});
// clang-format on

// clang-format off
EM_JS(int, js_documents_state, (), {
  var docs = Module.engineDocs;
  if (!docs || !docs.ready) return 0;
  return docs.failed ? 2 : 1;
});
// clang-format on

// clang-format off
EM_JS(void, js_flush_documents, (), {
  if (Module.engineFlushDocuments) Module.engineFlushDocuments();
});
// clang-format on

void mountDocuments(const std::string& folder) { js_mount_documents(folder.c_str()); }
bool documentsReady() { return js_documents_state() != 0; }
bool documentsFailed() { return js_documents_state() == 2; }
void flushDocuments() { js_flush_documents(); }

}  // namespace engine::web
