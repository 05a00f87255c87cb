#pragma once
// Single-line text fields and the keyboard focus they share.
//
// Fields stand in for a phone's native text fields: they are drawn in the runtime's native
// layer, above everything the game draws, and are shown, hidden and removed explicitly.
// One Keyboard per runtime decides which field receives typing. A tap on a field gives it
// the focus; the game may also set or drop the focus itself.
//
// Typing arrives through Keyboard::type() (tests, scripts, and SDL text input once
// attachSdl() was called with a window open); Enter, Backspace, Delete, Left, Right, Home
// and End arrive as the runtime's key events.
//
// Events of a field, in the order a user causes them: Began (it got the focus), Editing
// (after every change of its text by typing), Submitted (Enter; the focus stays until the
// game drops it), Ended (it lost the focus).
#include <functional>
#include <memory>
#include <string>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/input/input.hpp"

namespace engine {

class TextField;

class Keyboard : public std::enable_shared_from_this<Keyboard> {
 public:
  // Registers a key listener on input; input must outlive the keyboard.
  static std::shared_ptr<Keyboard> make(Input& input);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Null drops the focus. The old field gets Ended, the new one Began.
  void setFocus(const Ref<TextField>& field);
  Ref<TextField> focus() const;

  // Inserts text at the focused field's caret; false when no field has the focus.
  bool type(const std::string& text);
  // "enter", "backspace", "delete", "left", "right", "home", "end"; false when not used.
  bool key(const std::string& name);

  // Feeds SDL's text input to the focused field while a window exists. False (and nothing
  // changes) when SDL's video is not running.
  bool attachSdl();
  void detachSdl();
  bool sdlAttached() const { return sdlAttached_; }

 private:
  explicit Keyboard(Input& input) : input_(&input) {}
  void syncSdlTextInput();

  Input* input_;
  ListenerId keyListener_ = 0;
  std::weak_ptr<TextField> focus_;
  bool sdlAttached_ = false;
};

class TextField : public Group {
 public:
  enum class Kind { Plain, Secure, Email };
  enum class Phase { Began, Editing, Submitted, Ended };
  struct Event {
    Phase phase = Phase::Began;
    Ref<TextField> target;
    std::string text;           // the text after the change
    std::string oldText;        // Editing: before the change
    std::string newCharacters;  // Editing: what was typed (empty for a deletion)
    int startPosition = 0;      // Editing: where the change began, in characters
    int numDeleted = 0;         // Editing: characters removed
  };
  using Listener = std::function<void(const Event&)>;

  struct Options {
    std::string id;
    double left = 0;  // in the native layer's coordinates (the logical screen)
    double top = 0;
    double width = 180;
    double height = 25;
    Kind kind = Kind::Plain;
    std::string text;
    std::string placeholder;
    std::string font = "Helvetica";
    double size = 18;
    Color textColor = Color::black();
    Color placeholderColor = Color::rgb255(170, 170, 170);
    Color background = Color::white();
    Color border = Color::rgb255(150, 150, 150);
    bool visible = true;
    size_t maxLength = 256;  // in characters
  };

  // Made inside layer (the runtime's native layer), below the alerts and the busy indicator
  // there but above everything the game draws.
  static Ref<TextField> make(const std::shared_ptr<Keyboard>& keyboard, const Ref<Group>& layer, Options options,
                             std::shared_ptr<const FontMetrics> metrics = nullptr);

  const std::string& text() const { return text_; }
  // Replaces the text without events (like a native field's text property); caret at the end.
  void setText(std::string text);
  Kind fieldKind() const { return options_.kind; }
  bool isSecure() const { return options_.kind == Kind::Secure; }
  void setListener(Listener listener) { listener_ = std::move(listener); }

  void show() { isVisible = true; }
  void hide();    // also drops the focus
  void remove();  // out of the layer for good; drops the focus
  bool hasFocus() const;
  void focus();
  void blur();

  // What the field draws: the text, or dots for a secure field.
  std::string displayedText() const;
  size_t caret() const { return caretChars_; }  // in characters
  const Ref<Text>& textObject() const { return shown_; }

 private:
  friend class Keyboard;
  TextField(std::shared_ptr<Keyboard> keyboard, Options options)
      : keyboard_(std::move(keyboard)), options_(std::move(options)) {}
  void build(std::shared_ptr<const FontMetrics> metrics);
  bool onTouch(const TouchEvent& e);
  void insertText(const std::string& typed);
  void deleteBackward();
  void deleteForward();
  void moveCaret(long delta);
  void caretTo(size_t chars);
  void submit();
  void refresh();
  void setFocusedLook(bool on);
  void emit(Event e);
  void emitEdit(const std::string& oldText, const std::string& typed, size_t start, size_t deleted);

  std::weak_ptr<Keyboard> keyboard_;
  Options options_;
  Listener listener_;
  std::string text_;
  size_t caretChars_ = 0;
  Ref<Rect> box_;
  Ref<Group> inner_;
  Ref<Text> shown_;
  Ref<Rect> caret_;
  bool touchStarted_ = false;
};

}  // namespace engine
