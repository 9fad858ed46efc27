#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "models/edit_step.h"

namespace tilora {

// The document's undo and redo stack. Every state the document passes through gets a revision
// number; a step records the revisions before and after it, so "unsaved" is simply "the current
// revision is not the one last saved", whichever way the user walked there.
class EditHistory {
  public:
    using Revision = std::uint64_t;
    static constexpr std::size_t kDefaultLimit = 1000;

    explicit EditHistory(std::size_t limit = kDefaultLimit);

    Revision revision() const { return revision_; }

    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ < steps_.size(); }
    std::optional<StepKind> undoKind() const;
    std::optional<StepKind> redoKind() const;
    std::size_t size() const { return steps_.size(); }

    // The step a change with this merge key joins: the newest one, while it is still open, not
    // undone, and has the same non-empty key. Null when the change starts a step of its own.
    EditStep* mergeTarget(const std::string& mergeKey);
    // A new step on top; the steps that were undone are dropped, and the oldest ones beyond the
    // limit.
    void push(EditStep step);
    // The newest step changed again (merged): the document has a new revision.
    void merged();
    // Ends merging into the newest step (a drag was released, a field lost focus).
    void seal() { open_ = false; }

    // The step to undo or redo, and the move of the index and revision past it.
    const EditStep* undo();
    const EditStep* redo();

    // Forgets every step: the document starts a new life (a file was opened).
    void clear();

  private:
    struct Entry {
        EditStep step;
        Revision before;
        Revision after;
    };

    std::size_t limit_;
    std::deque<Entry> steps_;
    std::size_t index_ = 0;  // steps below it are done, from it on undone
    bool open_ = false;
    Revision revision_;
};

}  // namespace tilora
