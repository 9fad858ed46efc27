/*
 * Keeps the steps in a deque, with index_ dividing done from undone, and hands them out without
 * applying them to a document. A change asks mergeTarget for a step to join; given one, the caller
 * updates it and reports merged, otherwise it pushes its own. Undo and redo also close the newest
 * step to merging.
 */
#include "models/edit_history.h"

#include <atomic>

namespace tilora {

namespace {

// Revisions are unique across models too, so a revision taken from one document never matches
// another's.
EditHistory::Revision freshRevision() {
    static std::atomic<EditHistory::Revision> counter{1};
    return counter++;
}

}  // namespace

EditHistory::EditHistory(std::size_t limit) : limit_(limit), revision_(freshRevision()) {}

std::optional<StepKind> EditHistory::undoKind() const {
    if (!canUndo())
        return std::nullopt;
    return steps_[index_ - 1].step.kind();
}

std::optional<StepKind> EditHistory::redoKind() const {
    if (!canRedo())
        return std::nullopt;
    return steps_[index_].step.kind();
}

EditStep* EditHistory::mergeTarget(const std::string& mergeKey) {
    if (mergeKey.empty() || !open_ || index_ == 0 || index_ != steps_.size())
        return nullptr;
    EditStep& top = steps_.back().step;
    return top.mergeKey() == mergeKey ? &top : nullptr;
}

void EditHistory::push(EditStep step) {
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(index_), steps_.end());
    const Revision before = revision_;
    revision_ = freshRevision();
    open_ = !step.mergeKey().empty();
    steps_.push_back(Entry{std::move(step), before, revision_});
    // Dropping from the front shifts the positions, so index_ is set only after the trimming.
    while (steps_.size() > limit_)
        steps_.pop_front();
    index_ = steps_.size();
}

void EditHistory::merged() {
    revision_ = freshRevision();
    // The entry's before stays, so one undo goes back past all merged changes.
    steps_.back().after = revision_;
}

const EditStep* EditHistory::undo() {
    if (!canUndo())
        return nullptr;
    open_ = false;
    // From index_ 2 this hands out steps_[1] and leaves index_ at 1, where redo finds the same
    // step.
    Entry& entry = steps_[--index_];
    revision_ = entry.before;
    return &entry.step;
}

const EditStep* EditHistory::redo() {
    if (!canRedo())
        return nullptr;
    open_ = false;
    Entry& entry = steps_[index_++];
    revision_ = entry.after;
    return &entry.step;
}

void EditHistory::clear() {
    steps_.clear();
    index_ = 0;
    open_ = false;
    revision_ = freshRevision();
}

}  // namespace tilora
