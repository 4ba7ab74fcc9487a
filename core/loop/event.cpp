/*
 * Implements attach and detach for every polled handler, the intrusive lists the multiplexer moves
 * handlers between, and the descriptor event that owns its Fd and its handler.
 */
#include "core/loop/event.h"

#include "core/loop/multiplexer.h"

EventHandler::~EventHandler() { mux_detach(); }

void EventHandler::mux_attach() {
  // The attached flag makes repeated attach and detach calls no-ops.
  if (attached) return;
  attached = true;
  multiplexer.attach(this);
}

void EventHandler::mux_detach() {
  if (!attached) return;
  attached = false;
  multiplexer.detach(this);
}

void HandlerList::push_back(EventHandler* h) {
  h->list_ = this;
  h->next = nullptr;
  h->prev = tail_;
  if (tail_) tail_->next = h;
  else head_ = h;
  tail_ = h;
  ++count_;
}

void HandlerList::remove(EventHandler* h) {
  // Assumes h is in this list; a null prev or next means h was the head or tail.
  if (h->prev) h->prev->next = h->next;
  else head_ = h->next;
  if (h->next) h->next->prev = h->prev;
  else tail_ = h->prev;
  h->next = h->prev = nullptr;
  h->list_ = nullptr;
  --count_;
}

EventHandler* HandlerList::pop_front() {
  EventHandler* h = head_;
  if (h) remove(h);
  return h;
}

void HandlerList::splice_back(HandlerList& other) {
  while (EventHandler* h = other.pop_front()) push_back(h);
}

Event::~Event() {
  delete handler_;
  handler_ = nullptr;
  // Only an event holding a valid descriptor was ever attached, because Schedule attaches only in
  // that case.
  if (fd_.valid()) mux_detach();
  fd_.close();
}

void Event::Bind(Handler* handler) {
  if (handler_ != handler) delete handler_;
  handler_ = handler;
}

void Event::UnBind() {
  delete handler_;
  handler_ = nullptr;
}

void Event::Schedule(Fd fd, short events) {
  // Detaching and attaching again puts the event back on the multiplexer's pending list, so the
  // new events take effect from the next pass.
  if (fd_.valid()) mux_detach();
  // When the numbers match, the argument is not moved in, so the move assignment does not close
  // this event's own descriptor.
  if (fd.get() != fd_.get()) fd_ = std::move(fd);
  events_ = events;
  if (fd_.valid()) mux_attach();
}

void Event::Release() {
  if (fd_.valid()) mux_detach();
  fd_.close();
}

void Event::shedule_event(pollfd& entry) {
  entry.fd = fd_.get();
  entry.events = events_;
}

void Event::svc_event(short revents) {
  // Only requested bits are counted as hits, but the handler is called with any result, including
  // zero and POLLERR or POLLHUP.
  if (revents & events_) ++hits_;
  if (handler_) handler_->Invoke(fd_.get(), revents);
}
