// Printing on Linux: GTK's print operation (the system print dialog and its back ends) with the
// drawing of each page deferred until the interface has sent that page's picture, so that only one
// page picture exists at a time however long the document is.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "lib/shell.hpp"

namespace nibora::linux_platform {

class PrintJobs {
 public:
  PrintJobs(Shell& shell, bool automation);
  ~PrintJobs();
  PrintJobs(const PrintJobs&) = delete;
  PrintJobs& operator=(const PrintJobs&) = delete;

  // Main thread.
  std::string start(const PrintRequest& request, GtkWindow* parent);
  void cancel(int job);
  // Any thread: decodes the picture here, draws it on the main thread.
  std::string supply(int job, int page, std::string png);

  struct Job;

 private:
  friend struct Job;
  void finished(Job* job, GtkPrintOperationResult result);
  void draw(int job, int page, cairo_surface_t* picture);

  Shell& shell_;
  bool automation_;
  GtkPrintSettings* settings_ = nullptr;  // the user's last choices, kept for the next job
  std::map<int, std::unique_ptr<Job>> jobs_;
};

}  // namespace nibora::linux_platform
