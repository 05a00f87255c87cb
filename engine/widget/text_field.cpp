/*
 * Routes keystrokes to one focused field and edits that field's UTF-8 text at a caret. Keyboard
 * holds the focus weakly and turns typed text and key names into calls on the focused field. The
 * field stores bytes but counts its caret, limits and event positions in characters, converting
 * with byteOffset() just before it touches the string. A user edit changes the text and caret
 * first, then redraws through refresh(), and emits its event last, so a listener sees the finished
 * state.
 */
#include "engine/widget/text_field.hpp"

#include <SDL.h>

#include <algorithm>

namespace engine {
namespace {

// UTF-8 bytes after the first of a character have the form 10xxxxxx; masking with 0xC0 keeps those
// top two bits.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts code points, not bytes: "é" is C3 A9, and A9 is a continuation, so the result is 1. A
// combining accent counts as a character of its own.
size_t charCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (!isContinuation(c)) ++n;
  return n;
}

// Byte offset of character n (the end for n past it).
size_t byteOffset(const std::string& s, size_t n) {
  // Each round steps over one lead byte and its continuations, so the result never splits a
  // character. For "aéb" and n = 2, i goes 0, 1, 3: the "b" starts at byte 3.
  size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    --n;
  }
  return i;
}

// Typing is one line of printable text: controls and line breaks are dropped.
std::string printable(const std::string& s) {
  std::string out;
  // The bytes are read as unsigned so that those of multi-byte characters, 0x80 and up, pass the
  // test; as negative chars they would be dropped.
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
  return out;
}

// Three bytes but one character, so a string of dots has as many characters as the text it hides
// and the caret index fits both.
constexpr const char* kDot = "\xE2\x80\xA2";  // U+2022 BULLET
constexpr double kPadding = 4;

// SDL ignores the result of an event watch, so the 0 does not filter the event out.
int sdlTextWatch(void* user, SDL_Event* event) {
  if (event->type == SDL_TEXTINPUT) static_cast<Keyboard*>(user)->type(event->text.text);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keyboard

std::shared_ptr<Keyboard> Keyboard::make(Input& input) {
  std::shared_ptr<Keyboard> k(new Keyboard(input));
  // Input keeps this listener. A strong pointer in it would keep the keyboard alive, and the
  // destructor that unregisters it would never run.
  std::weak_ptr<Keyboard> weak = k;
  k->keyListener_ = input.addKeyListener([weak](const KeyEvent& e) {
    auto self = weak.lock();
    if (!self || !self->focus()) return false;
    static const char* const kEditing[] = {"enter", "return", "backspace", "delete", "left", "right", "home", "end"};
    bool editing = std::any_of(std::begin(kEditing), std::end(kEditing), [&](const char* n) { return e.keyName == n; });
    if (!editing) return false;
    // Acts on the press only, but the release is consumed too, so the game never gets half of a
    // keystroke.
    if (e.phase == KeyPhase::Down) self->key(e.keyName);
    return true;  // the field has the keyboard: the game does not see these keys
  });
  return k;
}

Keyboard::~Keyboard() {
  // SDL holds a raw pointer to this keyboard, so the watch has to go before the object does.
  detachSdl();
  input_->removeListener(keyListener_);
}

Ref<TextField> Keyboard::focus() const {
  auto f = focus_.lock();
  if (f && !f->parent()) return nullptr;  // removed from the tree: it cannot be typed into
  return f;
}

void Keyboard::setFocus(const Ref<TextField>& field) {
  auto old = focus_.lock();
  if (old == field) return;
  // Set before Ended goes out, so that a listener asking for the focus sees the new state and may
  // call setFocus() itself.
  focus_ = field;
  if (old) {
    old->setFocusedLook(false);
    TextField::Event e;
    e.phase = TextField::Phase::Ended;
    old->emit(e);
  }
  // A listener of Ended may have moved the focus elsewhere; then that choice stands.
  if (field && focus_.lock() == field) {
    field->setFocusedLook(true);
    TextField::Event e;
    e.phase = TextField::Phase::Began;
    field->emit(e);
  }
  // Runs last and reads the focus afresh, so it follows whatever the listeners left behind.
  syncSdlTextInput();
}

// True means that a field received the text, even if insertText() kept none of it because the
// field was full or nothing was printable.
bool Keyboard::type(const std::string& text) {
  auto f = focus();
  if (!f) return false;
  f->insertText(text);
  return true;
}

bool Keyboard::key(const std::string& name) {
  auto f = focus();
  if (!f) return false;
  if (name == "enter" || name == "return")
    f->submit();
  else if (name == "backspace")
    f->deleteBackward();
  else if (name == "delete")
    f->deleteForward();
  else if (name == "left")
    f->moveCaret(-1);
  else if (name == "right")
    f->moveCaret(1);
  else if (name == "home")
    f->caretTo(0);
  else if (name == "end")
    f->caretTo(charCount(f->text()));
  else
    return false;
  return true;
}

bool Keyboard::attachSdl() {
  if (sdlAttached_) return true;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_AddEventWatch(&sdlTextWatch, this);
  sdlAttached_ = true;
  // A field may have had the focus before the window existed; text input has to start for it now.
  syncSdlTextInput();
  return true;
}

void Keyboard::detachSdl() {
  if (!sdlAttached_) return;
  SDL_DelEventWatch(&sdlTextWatch, this);
  sdlAttached_ = false;
  // The video system may already have been shut down by the time the keyboard goes.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StopTextInput();
}

void Keyboard::syncSdlTextInput() {
  if (!sdlAttached_ || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  // Text input events only while a field listens (and an on-screen keyboard where there is one).
  if (focus_.lock())
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

// ---------------------------------------------------------------------------------------------
// TextField

Ref<TextField> TextField::make(const std::shared_ptr<Keyboard>& keyboard, const Ref<Group>& layer, Options options,
                               std::shared_ptr<const FontMetrics> metrics) {
  Ref<TextField> f(new TextField(keyboard, std::move(options)));
  f->build(std::move(metrics));
  // At the bottom of the native layer: alerts and the busy indicator stay above the fields.
  if (layer) layer->insert(0, f);
  return f;
}

void TextField::build(std::shared_ptr<const FontMetrics> metrics) {
  id = options_.id;
  x = options_.left;
  y = options_.top;
  isVisible = options_.visible;
  text_ = printable(options_.text);
  // The caret starts behind the initial text.
  caretChars_ = charCount(text_);

  box_ = Rect::make(options_.width, options_.height);
  box_->fill = options_.background;
  box_->stroke = options_.border;
  box_->strokeWidth = 1;
  insert(box_);
  inner_ = Group::make();
  inner_->x = kPadding;
  // The clip hides the part of a long text that refresh() slides out on the left, and what runs
  // over on the right. Widths below twice the padding give an empty clip, not a negative one.
  inner_->setClip({0, 0, std::max(0.0, options_.width - 2 * kPadding), options_.height});
  insert(inner_);
  shown_ = Text::make("", options_.font, options_.size, metrics);
  inner_->insert(shown_);
  caret_ = Rect::make(1.5, options_.size * 1.15);
  caret_->fill = options_.textColor;
  caret_->isVisible = false;
  inner_->insert(caret_);
  refresh();

  // The listener lives in this object, so `this` is alive whenever it runs.
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

// A tap focuses the field on release, and only if the finger is still inside; sliding off before
// lifting cancels it. Moves and releases of a touch that did not begin here are left to others.
bool TextField::onTouch(const TouchEvent& e) {
  switch (e.phase) {
    case TouchPhase::Began:
      touchStarted_ = true;
      return true;
    case TouchPhase::Moved:
      return touchStarted_;
    case TouchPhase::Ended:
      if (!touchStarted_) return false;
      touchStarted_ = false;
      if (contentBounds().contains({e.x, e.y})) focus();
      return true;
    case TouchPhase::Cancelled:
      touchStarted_ = false;
      return true;
  }
  return false;
}

void TextField::setText(std::string text) {
  text_ = printable(text);
  caretChars_ = charCount(text_);
  refresh();
}

std::string TextField::displayedText() const {
  if (!isSecure()) return text_;
  std::string dots;
  for (size_t i = charCount(text_); i > 0; --i) dots += kDot;
  return dots;
}

bool TextField::hasFocus() const {
  auto k = keyboard_.lock();
  return k && k->focus().get() == this;
}

void TextField::focus() {
  if (auto k = keyboard_.lock()) k->setFocus(std::static_pointer_cast<TextField>(shared_from_this()));
}

void TextField::blur() {
  // Only the holder may drop the focus; blurring another field leaves the current one alone.
  if (auto k = keyboard_.lock(); k && k->focus().get() == this) k->setFocus(nullptr);
}

void TextField::hide() {
  blur();
  isVisible = false;
}

void TextField::remove() {
  // The order matters: Ended has to reach the listener before it is cleared, and a field without a
  // parent no longer counts as focused, so blur() would do nothing after removeSelf().
  blur();
  listener_ = nullptr;
  removeSelf();
}

void TextField::insertText(const std::string& typed) {
  std::string add = printable(typed);
  const size_t have = charCount(text_);
  if (have >= options_.maxLength) return;
  // Input too long for the field is cut, not refused: with maxLength 256 and 254 characters
  // present, a paste of 5 keeps its first 2.
  const size_t room = options_.maxLength - have;
  if (charCount(add) > room) add.resize(byteOffset(add, room));
  if (add.empty()) return;
  const std::string old = text_;
  const size_t at = caretChars_;
  text_.insert(byteOffset(text_, at), add);
  caretChars_ = at + charCount(add);
  refresh();
  emitEdit(old, add, at, 0);
}

void TextField::deleteBackward() {
  if (caretChars_ == 0) return;
  const std::string old = text_;
  // Both ends are character boundaries. In "aéb" with the caret at 2 this erases bytes 1 and 2,
  // leaving "ab", caret 1, and an event with start 1 and one deleted.
  const size_t from = byteOffset(text_, caretChars_ - 1), to = byteOffset(text_, caretChars_);
  text_.erase(from, to - from);
  --caretChars_;
  refresh();
  emitEdit(old, "", caretChars_, 1);
}

void TextField::deleteForward() {
  if (caretChars_ >= charCount(text_)) return;
  const std::string old = text_;
  const size_t from = byteOffset(text_, caretChars_), to = byteOffset(text_, caretChars_ + 1);
  text_.erase(from, to - from);
  refresh();
  // The caret stays put, since the removed character lay behind it; its index is also where the
  // change began.
  emitEdit(old, "", caretChars_, 1);
}

void TextField::moveCaret(long delta) {
  // Signed arithmetic lets Left at position 0 give -1, which clamps to 0; in size_t it would wrap
  // to a huge index.
  long c = static_cast<long>(caretChars_) + delta;
  caretTo(static_cast<size_t>(std::clamp(c, 0L, static_cast<long>(charCount(text_)))));
}

void TextField::caretTo(size_t chars) {
  caretChars_ = std::min(chars, charCount(text_));
  refresh();
}

void TextField::submit() {
  Event e;
  e.phase = Phase::Submitted;
  emit(e);
}

void TextField::setFocusedLook(bool on) {
  caret_->isVisible = on;
  box_->stroke = on ? Color::rgb255(70, 130, 220) : options_.border;
  refresh();
}

// Derives everything drawn from the text, caret and options, so each change of those has to end
// here.
void TextField::refresh() {
  const bool empty = text_.empty();
  const std::string shown = displayedText();
  shown_->setText(empty ? options_.placeholder : shown);
  shown_->color = empty ? options_.placeholderColor : options_.textColor;
  const double innerWidth = std::max(0.0, options_.width - 2 * kPadding);
  const double cy = options_.height / 2;
  // Where the caret goes: after the caret's characters of what is drawn.
  std::string before = shown.substr(0, byteOffset(shown, caretChars_));
  const double caretX = before.empty() ? 0 : shown_->metrics().measure(options_.font, options_.size, before).width;
  // Keep the caret in sight: long texts slide left.
  const double shift = std::max(0.0, caretX - (innerWidth - 2));
  shown_->setReferencePoint(ReferencePoint::CenterLeft);
  shown_->x = -shift;
  shown_->y = cy;
  caret_->setReferencePoint(ReferencePoint::CenterLeft);
  caret_->x = caretX - shift;
  caret_->y = cy;
}

void TextField::emit(Event e) {
  // This reference keeps the field alive through the call, even if the listener removes it and
  // drops the last other one.
  auto self = std::static_pointer_cast<TextField>(shared_from_this());
  e.target = self;
  e.text = text_;
  Listener l = listener_;  // a listener may replace itself or remove the field
  if (l) l(e);
}

void TextField::emitEdit(const std::string& oldText, const std::string& typed, size_t start, size_t deleted) {
  Event e;
  e.phase = Phase::Editing;
  e.oldText = oldText;
  e.newCharacters = typed;
  e.startPosition = static_cast<int>(start);
  e.numDeleted = static_cast<int>(deleted);
  emit(e);
}

}  // namespace engine
