#pragma once
// The comparison's worker thread: deep copies of both drawings (the open
// ones are only read, and only while they are copied), the old copy moved
// by the offset, the comparison, and both sides turned into the fragments
// of their scenes. It makes no scene item: the window thread assembles.
#include <QGraphicsScene>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "dxf/document/document.h"
#include "dxf/draw/config.h"
#include "modules/io/drawing_compare/drawing_compare.h"
#include "render/compare_scene.h"

namespace pelmio {

/// The progress texts of a run.
inline constexpr const char* PHASE_COPYING = "図面の写しを準備しています…";
inline constexpr const char* PHASE_COMPARING = "図形と属性を照合しています…";
inline constexpr const char* PHASE_DRAWING = "比較画面を準備しています…";

class CompareWorker : public QThread {
public:
    /// What a finished run leaves: the copies the result's entities belong
    /// to, the scenes drawn from them, the result (none after a cancel or a
    /// failure) and the failure's message.
    struct Outcome {
        std::unique_ptr<dxf::Document> old_copy, new_copy;
        std::unique_ptr<CompareScene> old_scene, new_scene;
        std::optional<drawing_compare::Comparison> result;
        QString error;
    };

    /// `target`: the shared picture both scenes draw into, made on the
    /// window thread; (x, y): the offset applied to the old drawing.
    CompareWorker(const dxf::Document& old_doc, const dxf::Document& new_doc, QGraphicsScene* target,
                  dxf::Configuration config, double x, double y, QObject* parent = nullptr);
    ~CompareWorker() override;

    /// Asks the run to stop at its next check (window thread).
    void request_cancel();
    bool cancel_requested() const noexcept { return _cancel.load(); }
    /// The progress text of the step under way.
    QString phase() const;
    /// The outcome, once the thread has finished.
    Outcome take_outcome();

protected:
    void run() override;

private:
    void _set_phase(const char* text);
    void _work();

    const dxf::Document& _old_doc;
    const dxf::Document& _new_doc;
    QGraphicsScene* _target;
    dxf::Configuration _config;
    double _x, _y;
    std::atomic<bool> _cancel{false};
    EmitState _old_state, _new_state;
    mutable std::mutex _phase_lock;
    QString _phase = QString::fromUtf8(PHASE_COPYING);
    Outcome _outcome;
};

} // namespace pelmio
