// GLib names a struct member "signals": include it before any Qt header.
#include <gmime/gmime.h>

#include "ui/qt/QtItemViewer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include "ui/qt/QtPlacement.h"

namespace quillon::ui::qt {
namespace {
void InitGMime() {
    static const bool once = [] { g_mime_init(); return true; }();
    (void)once;
}

template <class T> struct GUnref {
    void operator()(T* p) const { if (p) g_object_unref(p); }
};
template <class T> using GPtr = std::unique_ptr<T, GUnref<T>>;

std::string PartText(GMimeObject* part) {
    if (!GMIME_IS_TEXT_PART(part)) return {};
    char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

struct BodyFinder {
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
};

void Visit(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* f = static_cast<BodyFinder*>(data);
    if (!GMIME_IS_TEXT_PART(part)) return;
    GMimeContentDisposition* disp = g_mime_object_get_content_disposition(part);
    if (disp && g_mime_content_disposition_is_attachment(disp)) return;
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    if (!f->plain && g_mime_content_type_is_type(ct, "text", "plain")) f->plain = part;
    else if (!f->html && g_mime_content_type_is_type(ct, "text", "html")) f->html = part;
}

std::string Header(GMimeMessage* m, const char* name) {
    const char* v = g_mime_object_get_header(GMIME_OBJECT(m), name);
    if (!v) return {};
    char* dec = g_mime_utils_header_decode_text(nullptr, v);
    std::string s = dec ? dec : v;
    g_free(dec);
    return s;
}
}  // namespace

MessageText QtItemViewer::Read(const std::string& path) {
    InitGMime();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AppError(ErrNo::NotFound, "ItemViewer", "The message file cannot be opened: " + path);
    // The stream owns the descriptor from here.
    GPtr<GMimeStream> stream(g_mime_stream_fs_new(fd));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) throw AppError(ErrNo::IoFailure, "ItemViewer", "The message file cannot be read: " + path);

    MessageText out;
    for (const char* h : {"From", "To", "Cc", "Date", "Subject"}) {
        const std::string v = Header(msg.get(), h);
        if (!v.empty()) out.headers += std::string(h) + ": " + v + "\n";
    }
    out.subject = Header(msg.get(), "Subject");
    BodyFinder f;
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    if (top && GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), Visit, &f);
    else if (top) Visit(nullptr, top, &f);
    if (f.plain) {
        out.body = PartText(f.plain);
    } else if (f.html) {
        // Parsed as text only: no images or links are loaded.
        const QString html = QString::fromStdString(PartText(f.html));
        out.body = QTextDocumentFragment::fromHtml(html).toPlainText().toStdString();
    }
    return out;
}

void QtItemViewer::ShowMessageFile(const std::string& path) {
    MessageText t;
    try {
        t = Read(path);
    } catch (const AppError& e) {
        QMessageBox::warning(QApplication::activeWindow(), "Quillon", QString::fromStdString(e.what()));
        return;
    }
    auto* win = new QWidget(nullptr, Qt::Window);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setObjectName("ItemViewer");
    win->setWindowTitle(QString::fromStdString(t.subject.empty() ? std::string("(no subject)") : t.subject));
    auto* lay = new QVBoxLayout(win);
    auto* head = new QPlainTextEdit(win);
    head->setObjectName("headers");
    head->setReadOnly(true);
    head->setPlainText(QString::fromStdString(t.headers));
    head->setMaximumHeight(head->fontMetrics().lineSpacing() * 6 + 12);
    auto* body = new QPlainTextEdit(win);
    body->setObjectName("body");
    body->setReadOnly(true);
    body->setPlainText(QString::fromStdString(t.body));
    lay->addWidget(head);
    lay->addWidget(body, 1);
    win->resize(700, 520);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), win);
    QObject::connect(close, &QShortcut::activated, win, &QWidget::close);
    PlaceOver(*win, nullptr);
    win->show();
    lastWindow = win;
}

}  // namespace quillon::ui::qt
