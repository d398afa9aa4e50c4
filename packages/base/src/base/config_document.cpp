#include "base/config_document.h"

#include "base/worker.h"

#include <QThreadPool>

namespace tarvel {

namespace {

// The tree goes to the document thread to be freed, so that dropping it never stalls the event
// loop and its memory goes back where it was taken.
std::shared_ptr<const Json> freedOnWorker(Json value) {
    return std::shared_ptr<const Json>(new Json(std::move(value)), [](const Json* tree) {
        if (QThreadPool* pool = documentWorkerPool()) {
            pool->start([tree] {
                const DocumentJob job;
                delete tree;
            });
        } else {
            delete tree;
        }
    });
}

} // namespace

void releaseOnWorker(Json value) {
    if (value.is_primitive()) {
        return;
    }
    freedOnWorker(std::move(value));
}

ConfigDocument::ConfigDocument(QString text) : m_text(std::move(text)) {}

ConfigDocument ConfigDocument::parsed() const {
    if (m_parsed) {
        return *this;
    }
    ConfigDocument out(m_text);
    out.m_parsed = true;
    try {
        const QByteArray utf8 = m_text.toUtf8();
        out.m_root = freedOnWorker(parseYamlOrJson(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
    } catch (const std::exception& e) {
        out.m_error = e.what();
    }
    return out;
}

Json ConfigDocument::takeRoot() && {
    if (!m_root) {
        return Json();
    }
    auto root = std::move(m_root);
    if (root.use_count() == 1) {
        // The only holder: the tree was made as a changeable value, so it may be moved out.
        return std::move(const_cast<Json&>(*root));
    }
    return *root;
}

QCoro::Task<ConfigDocument> ConfigDocument::read(QString text) {
    auto work = [document = ConfigDocument(std::move(text))] { return document.parsed(); };
    auto reading = runOnDocumentWorker(std::move(work));
    ConfigDocument document = co_await reading;
    co_return document;
}

} // namespace tarvel
