/*
 * Keeps runner handles valid through a shared Link that the runner owns and that handles observe
 * weakly. Relink clears the old link's pointer and gives the runner a fresh link, so old handles
 * read as none. Moves hand the link over and point it at the new object. Copies and
 * copy-assignment always relink, and the destructor clears the pointer.
 */
#include "runtime/shell/runner_link.h"

#include <utility>

Game_LinkedRunner* Game_RunnerHandle::Get() const {
    const auto link = link_.lock();
    return link ? link->runner : nullptr;
}

void Game_LinkedRunner::Relink() {
    if (link_) link_->runner = nullptr;
    link_ = std::make_shared<Game_RunnerHandle::Link>();
    link_->runner = this;
}

Game_LinkedRunner::Game_LinkedRunner() {
    Relink();
}

Game_LinkedRunner::Game_LinkedRunner(const Game_LinkedRunner&) {
    Relink();
}

Game_LinkedRunner::Game_LinkedRunner(Game_LinkedRunner&& other) noexcept : link_(std::move(other.link_)) {
    // The link moves with the runner, so existing handles now resolve to this object.
    link_->runner = this;
    // The moved-from runner lives on as a runner of its own.
    other.Relink();
}

Game_LinkedRunner& Game_LinkedRunner::operator=(const Game_LinkedRunner& other) {
    if (this != &other) Relink();
    return *this;
}

Game_LinkedRunner& Game_LinkedRunner::operator=(Game_LinkedRunner&& other) noexcept {
    if (this == &other) return *this;
    if (link_) link_->runner = nullptr;
    link_ = std::move(other.link_);
    link_->runner = this;
    other.Relink();
    return *this;
}

Game_LinkedRunner::~Game_LinkedRunner() {
    if (link_) link_->runner = nullptr;
}
