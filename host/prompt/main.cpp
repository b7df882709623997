// zorvex-host-prompt: what the person at a shared desktop sees of zorvex-host. Started by
// the host on the shared display, it reads the host's lines on standard input and writes
// the person's answers on standard output (the line protocol of host/HostConsent.h):
//
//   ask ID view|control NAME   a small dialog: Allow / Deny, denied when time runs out
//   cancel ID                  that dialog goes (answered otherwise)
//   people [NAME:v|NAME:c ...] the always-on-top indicator names who watches and who
//                              controls; an empty list hides it
//
//   answer ID allow|deny|timeout   stop ("Stop sharing")
//
// The end of standard input (the host went) ends the program. Texts are Polish, through
// Qt's translation.
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("zorvex-host-prompt", text); }

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A viewer's name off the line: %XX back to bytes, shown as UTF-8, with no control or
// direction-changing characters (a name must not rearrange what the dialog says).
QString ShownName(const std::string& escaped) {
  std::string bytes;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < escaped.size() && bytes.size() < 64; ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size() && digit(escaped[i + 1]) >= 0 && digit(escaped[i + 2]) >= 0) {
      bytes += static_cast<char>(digit(escaped[i + 1]) * 16 + digit(escaped[i + 2]));
      i += 2;
    } else {
      bytes += escaped[i];
    }
  }
  QString name;
  for (QChar c : QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())))
    name += (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) ? QChar(0xFFFD) : c;
  return name;
}

// One question. Closing the window says no.
class TAskWindow final : public QWidget {
 public:
  TAskWindow(const std::string& id, bool control, const QString& name, int seconds) : FId(id), FLeft(seconds) {
    setWindowTitle(Tr("Zorvex: zgoda na dostęp"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    // Typing elsewhere must not answer: no button takes Enter, the window does not take
    // the keyboard when it shows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* text = new QLabel(control ? Tr("Użytkownik „%1” chce sterować tym komputerem: myszą, klawiaturą i schowkiem.")
                                          .arg(name)
                                    : Tr("Użytkownik „%1” chce oglądać ten pulpit.").arg(name));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    FCountdown = new QLabel;
    FCountdown->setTextFormat(Qt::PlainText);
    auto* allow = new QPushButton(Tr("Zezwól"));
    auto* deny = new QPushButton(Tr("Odmów"));
    for (QPushButton* b : {allow, deny}) {
      b->setAutoDefault(false);
      b->setMinimumHeight(36);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(allow, 1);
    buttons->addWidget(deny, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(text);
    layout->addWidget(FCountdown);
    layout->addLayout(buttons);
    setFixedWidth(440);
    connect(allow, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(deny, &QPushButton::clicked, this, [this] { Answer(false); });
    connect(&FTimer, &QTimer::timeout, this, [this] {
      if (--FLeft <= 0) {
        if (!FAnswered) Say("answer " + FId + " timeout");
        FAnswered = true;
        close();
        return;
      }
      ShowCountdown();
    });
    ShowCountdown();
    FTimer.start(1000);
  }
  std::function<void()> OnGone;

  // Gone without an answer (the host answered otherwise).
  void Withdraw() {
    FAnswered = true;
    close();
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!FAnswered) {
      FAnswered = true;
      Say("answer " + FId + " deny");
    }
    FTimer.stop();
    e->accept();
    if (OnGone) QTimer::singleShot(0, OnGone);
  }

 private:
  void ShowCountdown() { FCountdown->setText(Tr("Bez odpowiedzi odmowa za %1 s").arg(FLeft)); }
  void Answer(bool allow) {
    if (!FAnswered) Say("answer " + FId + (allow ? " allow" : " deny"));
    FAnswered = true;
    close();
  }

  const std::string FId;
  int FLeft;
  bool FAnswered = false;
  QLabel* FCountdown = nullptr;
  QTimer FTimer;
};

// Who watches and who controls, always on top, with "Stop sharing".
class TIndicator final : public QWidget {
 public:
  TIndicator() {
    setWindowTitle(Tr("Zorvex: udostępnianie pulpitu"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    FText = new QLabel;
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    auto* stop = new QPushButton(Tr("Zakończ udostępnianie"));
    stop->setAutoDefault(false);
    stop->setMinimumHeight(32);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(FText);
    layout->addWidget(stop);
    setFixedWidth(300);
    connect(stop, &QPushButton::clicked, this, [] { Say("stop"); });
  }
  void Show(const QStringList& watching, const QStringList& controlling) {
    if (watching.isEmpty() && controlling.isEmpty()) return hide();
    QString text;
    if (!controlling.isEmpty()) text += Tr("Sterują: %1").arg(controlling.join(QStringLiteral(", ")));
    if (!watching.isEmpty())
      text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + Tr("Oglądają: %1").arg(watching.join(QStringLiteral(", ")));
    FText->setText(text);
    adjustSize();
    if (!isVisible()) {
      // The top right corner of the screen, out of the way of most windows.
      if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().right() - width() - 16, s->availableGeometry().top() + 16);
      show();
    }
    raise();
  }

 protected:
  // It shows as long as someone watches: only the host (or "Stop sharing") ends that.
  void closeEvent(QCloseEvent* e) override { e->ignore(); }

 private:
  QLabel* FText = nullptr;
};

class TPrompt {
 public:
  explicit TPrompt(int seconds) : FSeconds(seconds), FInput(0, QSocketNotifier::Read) {
    QObject::connect(&FInput, &QSocketNotifier::activated, [this] { ReadInput(); });
  }

 private:
  void ReadInput() {
    char chunk[1024];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) {
      // The host went: nothing is left to answer for.
      FInput.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    FBuffer.append(chunk, static_cast<size_t>(n));
    if (FBuffer.size() > 65536 && FBuffer.find('\n') == std::string::npos) FBuffer.clear();
    for (size_t end; (end = FBuffer.find('\n')) != std::string::npos;) {
      const std::string line = FBuffer.substr(0, end);
      FBuffer.erase(0, end + 1);
      Line(line);
    }
  }

  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    for (char c : line + " ") {
      if (c == ' ') {
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += c;
      }
    }
    return words;
  }

  static bool IsNumber(const std::string& s) {
    return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
  }

  void Line(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return;
    if (w[0] == "ask" && w.size() == 4 && IsNumber(w[1]) && (w[2] == "view" || w[2] == "control")) {
      if (FAsks.count(w[1])) return;
      auto window = std::make_unique<TAskWindow>(w[1], w[2] == "control", ShownName(w[3]), FSeconds);
      TAskWindow* shown = window.get();
      const std::string id = w[1];
      shown->OnGone = [this, id] { FAsks.erase(id); };
      // Several questions at once stand a little apart.
      shown->adjustSize();
      if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        const int step = static_cast<int>(FAsks.size() % 5) * 30;
        shown->move(r.center().x() - shown->width() / 2 + step, r.center().y() - shown->height() / 2 + step);
      }
      FAsks[id] = std::move(window);
      shown->show();
      shown->raise();
    } else if (w[0] == "cancel" && w.size() == 2) {
      if (auto it = FAsks.find(w[1]); it != FAsks.end()) it->second->Withdraw();
    } else if (w[0] == "people") {
      QStringList watching, controlling;
      for (size_t i = 1; i < w.size(); ++i) {
        const size_t colon = w[i].rfind(':');
        if (colon == std::string::npos) continue;
        const QString name = ShownName(w[i].substr(0, colon));
        (w[i].substr(colon + 1) == "c" ? controlling : watching).push_back(name);
      }
      FIndicator.Show(watching, controlling);
    }
  }

  const int FSeconds;
  QSocketNotifier FInput;
  std::string FBuffer;
  std::map<std::string, std::unique_ptr<TAskWindow>> FAsks;
  TIndicator FIndicator;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--timeout") seconds = std::max(1, std::min(600, std::atoi(argv[i + 1])));
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("zorvex-host-prompt"));
  app.setQuitOnLastWindowClosed(false);
  TPrompt prompt(seconds);
  return app.exec();
}
