/*
 * Runs print jobs in which each page's picture is supplied from outside while GTK waits. Starting
 * a job runs a GTK print operation; for each page GTK asks to draw, the job defers the drawing and
 * emits an event naming the page and resolution. The picture that comes back is decoded on the
 * calling thread, then posted to the main thread, painted, and the page is finished so that GTK
 * can go on. The job map is the shared state: drawing and cancelling look a job up by id, and
 * quietly do nothing if it is gone or has ended. The end of the operation is reported by one more
 * event, after which the job is removed.
 */
#include "platform/linux/print_job.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/log.hpp"

namespace nibora::linux_platform {

namespace {
// Pictures are drawn at the printer's resolution, but never finer than this.
constexpr double kMaxPpi = 300;
// Below this a context is not a printer's raster (a PDF or PostScript surface reports 72): use the maximum.
constexpr double kLowestPrinterPpi = 150;

// Read position over PNG bytes that it only borrows; the string must outlive the decoding.
struct PngReader {
  const std::string* data;
  std::size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // Cairo expects exactly the length it asked for, so a truncated picture ends in a read error
  // instead of a copy past the end of the string.
  if (reader->at + length > reader->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Frees the error it is given; a null error yields the generic text.
std::string gerror_text(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}
}  // namespace

// State of one running operation. The signal handlers receive a raw pointer to it, so it has to
// stay in the job map while the operation can still emit signals.
struct PrintJobs::Job {
  PrintJobs* owner = nullptr;
  int id = 0;
  GtkPrintOperation* op = nullptr;
  std::vector<PrintPageSize> pages;
  GtkPrintContext* context = nullptr;  // valid while a page waits for its picture
  int waiting = -1;                    // the page (from 0) whose drawing is deferred, or -1
  bool ended = false;

  ~Job() {
    if (op) g_object_unref(op);
  }

  // Each page gets its own paper: the page's size, turned to landscape when it is wider than high.
  static void on_page_setup(GtkPrintOperation*, GtkPrintContext*, int page, GtkPageSetup* setup, gpointer self) {
    auto* job = static_cast<Job*>(self);
    if (page < 0 || static_cast<std::size_t>(page) >= job->pages.size()) return;
    const PrintPageSize size = job->pages[static_cast<std::size_t>(page)];
    const bool landscape = size.width > size.height;
    // The paper is always described upright and the orientation turns it: a page of 842 by 595
    // points becomes paper of 595 by 842 with landscape set.
    GtkPaperSize* paper = gtk_paper_size_new_custom("nibora-page", "Page", std::min(size.width, size.height),
                                                    std::max(size.width, size.height), GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    // With zero margins the drawing area is the whole page, so a picture of the page's proportions
    // fills it.
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin}) {
      set(setup, 0, GTK_UNIT_POINTS);
    }
  }

  // The page is drawn once its picture arrives; the interface is asked for it at the right resolution.
  static void on_draw_page(GtkPrintOperation* op, GtkPrintContext* context, int page, gpointer self) {
    auto* job = static_cast<Job*>(self);
    // This must be called inside the draw-page handler. GTK then holds the page open until
    // gtk_print_operation_draw_page_finish, which draw or cancel calls.
    gtk_print_operation_set_defer_drawing(op);
    job->context = context;
    job->waiting = page;
    const double dpi = gtk_print_context_get_dpi_x(context);
    // A 600 dpi printer gets 300, a 203 dpi printer gets 203, and a surface reporting 72 gets 300.
    const double ppi = dpi < kLowestPrinterPpi ? kMaxPpi : std::min(dpi, kMaxPpi);
    // GTK counts pages from 0 and the interface from 1; draw subtracts the 1 again when the
    // picture arrives.
    job->owner->shell_.emit_event("print-page-wanted",
                                  {{"job", job->id}, {"page", page + 1}, {"ppi", static_cast<int>(std::lround(ppi))}});
  }

  static void on_done(GtkPrintOperation*, GtkPrintOperationResult result, gpointer self) {
    auto* job = static_cast<Job*>(self);
    job->owner->finished(job, result);
  }
};

PrintJobs::PrintJobs(Shell& shell, bool automation) : shell_(shell), automation_(automation) {}

PrintJobs::~PrintJobs() {
  jobs_.clear();
  if (settings_) g_object_unref(settings_);
}

std::string PrintJobs::start(const PrintRequest& request, GtkWindow* parent) {
  if (jobs_.count(request.job)) return "this print job has already started";
  // One job at a time. A job that has ended still counts until its posted removal has run.
  if (!jobs_.empty()) return "another document is being printed";

  // In automation mode a test may print to a PDF file instead of the dialog; empty means the dialog was cancelled.
  std::optional<std::string> export_path;
  if (automation_) {
    if (const char* value = std::getenv("NIBORA_TEST_PRINT_PATH")) {
      if (!*value) {
        shell_.emit_event("print-finished", {{"job", request.job}, {"outcome", "cancelled"}});
        return {};
      }
      export_path = value;
    }
  }

  auto job = std::make_unique<Job>();
  job->owner = this;
  job->id = request.job;
  job->pages = request.pages;
  job->op = gtk_print_operation_new();
  GtkPrintOperation* op = job->op;
  gtk_print_operation_set_n_pages(op, static_cast<int>(request.pages.size()));
  gtk_print_operation_set_use_full_page(op, TRUE);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  // The run call may return while printing is still going on, so the outcome is taken from the
  // "done" signal and not from a successful return.
  gtk_print_operation_set_allow_async(op, TRUE);
  gtk_print_operation_set_job_name(op, request.title.empty() ? "Nibora" : request.title.c_str());
  if (settings_) gtk_print_operation_set_print_settings(op, settings_);
  g_signal_connect(op, "request-page-setup", G_CALLBACK(Job::on_page_setup), job.get());
  g_signal_connect(op, "draw-page", G_CALLBACK(Job::on_draw_page), job.get());
  g_signal_connect(op, "done", G_CALLBACK(Job::on_done), job.get());
  if (export_path) gtk_print_operation_set_export_filename(op, export_path->c_str());

  Job* started = job.get();
  // The job is registered before the operation runs, because signals can arrive during the run and
  // draw and cancel find the job only through this map.
  jobs_.emplace(request.job, std::move(job));
  GError* error = nullptr;
  const GtkPrintOperationResult result = gtk_print_operation_run(
      op, export_path ? GTK_PRINT_OPERATION_ACTION_EXPORT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &error);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    const std::string text = gerror_text(error);
    // The operation may already have said it is done; either way the job goes.
    started->ended = true;
    jobs_.erase(request.job);
    return text;
  }
  if (error) g_error_free(error);
  return {};
}

// Reports the outcome once and schedules the job's removal; the ended flag turns a repeated call
// into a no-op.
void PrintJobs::finished(Job* job, GtkPrintOperationResult result) {
  if (job->ended) return;
  job->ended = true;
  nlohmann::json payload = {{"job", job->id}};
  switch (result) {
    case GTK_PRINT_OPERATION_RESULT_APPLY:
    case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS: {
      payload["outcome"] = "printed";
      GtkPrintSettings* used = gtk_print_operation_get_print_settings(job->op);
      if (used) {
        // The settings in use may be the very object kept from the last job. The operation holds
        // its own reference, so releasing ours first does not destroy it.
        if (settings_) g_object_unref(settings_);
        settings_ = GTK_PRINT_SETTINGS(g_object_ref(used));
      }
      break;
    }
    case GTK_PRINT_OPERATION_RESULT_CANCEL:
      payload["outcome"] = "cancelled";
      break;
    case GTK_PRINT_OPERATION_RESULT_ERROR:
    default: {
      GError* error = nullptr;
      gtk_print_operation_get_error(job->op, &error);
      payload["outcome"] = "failed";
      payload["error"] = error && error->message ? error->message : "printing failed";
      log_to(Level::Warn, "nibora_desktop_lib", "print: " + payload["error"].get<std::string>());
      if (error) g_error_free(error);
      break;
    }
  }
  shell_.emit_event("print-finished", payload);
  // The operation is still inside its own signal: it is released once that has returned.
  const int id = job->id;
  // The id is captured and not the job pointer, so the removal does nothing if the job has already
  // been erased.
  shell_.post_to_main([this, id] { jobs_.erase(id); });
}

std::string PrintJobs::supply(int job, int page, std::string png) {
  PngReader reader{&png};
  // Decoding is complete when this returns and the surface owns its pixels, so neither the reader
  // nor the PNG string is needed by the posted draw.
  cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(read_png, &reader);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error surface rather than null, and that too has to be destroyed.
    cairo_surface_destroy(picture);
    return "the page picture is not a PNG image";
  }
  // Ownership of the surface passes to draw, which destroys it on both of its paths.
  shell_.post_to_main([this, job, page, picture] { draw(job, page, picture); });
  return {};
}

void PrintJobs::draw(int id, int page, cairo_surface_t* picture) {
  const auto it = jobs_.find(id);
  // A picture is used only for the page being waited for: with waiting at 2, only page 3 is
  // accepted. Late, repeated or unasked pictures are dropped.
  if (it == jobs_.end() || it->second->ended || it->second->waiting != page - 1 || !it->second->context) {
    cairo_surface_destroy(picture);
    return;
  }
  Job& job = *it->second;
  cairo_t* cr = gtk_print_context_get_cairo_context(job.context);
  const double width = gtk_print_context_get_width(job.context);
  const double height = gtk_print_context_get_height(job.context);
  const double pw = cairo_image_surface_get_width(picture);
  const double ph = cairo_image_surface_get_height(picture);
  // An empty picture or area is not painted, which avoids dividing by zero, but the page is still
  // finished below so that the job does not hang.
  if (pw > 0 && ph > 0 && width > 0 && height > 0) {
    // Fitted into the printable area with its proportions kept and centred (it fills the page when
    // the paper is the page's own size).
    const double scale = std::min(width / pw, height / ph);
    cairo_save(cr);
    // Moving before scaling keeps the offset in page units. A 1200 by 1200 picture on a 600 by 800
    // area gets scale 0.5, covers 600 by 600, and is moved down by 100.
    cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    // The filter belongs to the source pattern, so it can be set only after the surface has become
    // the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(picture);
  // Cleared before the page is finished, so that a second picture for this page is no longer
  // accepted.
  job.waiting = -1;
  job.context = nullptr;
  gtk_print_operation_draw_page_finish(job.op);
}

void PrintJobs::cancel(int id) {
  const auto it = jobs_.find(id);
  if (it == jobs_.end() || it->second->ended) return;
  Job& job = *it->second;
  gtk_print_operation_cancel(job.op);
  // A deferred page keeps the operation waiting for a picture; it is finished undrawn so that the
  // cancelled operation can wind up.
  if (job.waiting >= 0) {
    job.waiting = -1;
    job.context = nullptr;
    gtk_print_operation_draw_page_finish(job.op);
  }
}

}  // namespace nibora::linux_platform
