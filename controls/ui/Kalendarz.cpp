/*
 * Runs a small modal dialog in which the user picks a date on a month grid, and offers helpers
 * that open it for a date, for a date text and for a line edit. The constructor builds every part
 * at fixed pixel positions and connects it to one handler each. Every change of date goes through
 * SetData, which moves both the selection and the page and then refreshes the labels and the
 * caption. The earliest and latest limits are checked only when the date is confirmed, never while
 * browsing. WybierzDate owns one dialog per call on the stack; WybierzDateTekst and AkcjaPolaDaty
 * build on it.
 */
#include "Kalendarz.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDate>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextCharFormat>

#include "BitBtnVel.h"
#include "NaglowekVel.h"
#include "WDFunGUIQt.h"
#include "WDMessageDlg.h"
#include "WDNawigacja.h"

namespace zorvex {

namespace {

using namespace std::chrono;

// The year, month and day are unwrapped into plain ints; the month and day pass through unsigned
// first.
QDate ToQDate(TData d) {
  return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
               static_cast<int>(static_cast<unsigned>(d.day())));
}

TData FromQDate(QDate d) {
  return TData(year(d.year()), month(static_cast<unsigned>(d.month())), day(static_cast<unsigned>(d.day())));
}

// Today's date on the local clock, as QDate reports it.
TData Dzisiaj() {
  return FromQDate(QDate::currentDate());
}

// The size is passed explicitly, so the view needs no terminating zero.
QString Utf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The pictures of the step buttons: one arrow for a month, two for a year.
QIcon Strzalka(bool left, bool twice) {
  // A 14×10 picture; each arrow is a triangle 5 px wide and 10 px high. A single arrow at x 4
  // spans 4 to 9, in the middle. A double one puts two at 2 to 7 and 7 to 12.
  QPixmap pixmap(14, 10);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  auto arrow = [&p, left](int x) {
    const QPolygonF tip = left ? QPolygonF({QPointF(x, 5), QPointF(x + 5, 0), QPointF(x + 5, 10)})
                               : QPolygonF({QPointF(x + 5, 5), QPointF(x, 0), QPointF(x, 10)});
    p.drawPolygon(tip);
  };
  if (twice) {
    arrow(2);
    arrow(7);
  } else {
    arrow(4);
  }
  return QIcon(pixmap);
}

}  // namespace

void TKlikanaEtykieta::mousePressEvent(QMouseEvent* event) {
  // Taking the press keeps it from going on to the parent, so a press on the label never starts a
  // move of the window through the header bar.
  event->accept();
}

void TKlikanaEtykieta::mouseReleaseEvent(QMouseEvent* event) {
  // Counts as a click only for the left button, released inside the label, with a handler set; a
  // press dragged off the label and released outside does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
  event->accept();
}

TOknoKalendarza::TOknoKalendarza(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("OknoKalendarza"));
  setFont(CzcionkaFormularza());
  setFixedSize(213, 182);
  setAutoFillBackground(true);
  QPalette navy = palette();
  navy.setColor(QPalette::Window, QColor(0, 0, 128));
  // The window background is navy; the labels below draw white text over it.
  setPalette(navy);

  Naglowek = new TNaglowekVel(this);
  Naglowek->setObjectName(QStringLiteral("Naglowek"));
  Naglowek->SetCaption(QStringLiteral(" "));
  Naglowek->setGeometry(0, 0, width(), Naglowek->height());
  // The bar asks this handler before moving the window; see NaglowekHitTest.
  Naglowek->OnHitTest = [this](QObject* s, QPoint p, bool& pomin) { NaglowekHitTest(s, p, pomin); };

  QFont bold = font();
  bold.setBold(true);
  QPalette white = palette();
  white.setColor(QPalette::WindowText, Qt::white);
  labMiesiac = new TKlikanaEtykieta(this);
  labMiesiac->setObjectName(QStringLiteral("labMiesiac"));
  labRok = new QLabel(this);
  labRok->setObjectName(QStringLiteral("labRok"));
  for (QLabel* l : {static_cast<QLabel*>(labMiesiac), labRok}) {
    l->setTextFormat(Qt::PlainText);
    l->setFont(bold);
    l->setPalette(white);
    // Without a background of their own the labels let the navy window show through.
    l->setAttribute(Qt::WA_TranslucentBackground);
  }
  labMiesiac->move(57, 13);
  labRok->move(127, 13);
  labMiesiac->setCursor(WDCursor(crPalec));
  labMiesiac->OnClick = [this] { labMiesiacClick(); };

  // The step buttons sit on one row at y 7, 25 px high. They take no focus, so the grid keeps the
  // keyboard.
  auto step = [this](const char* name, int x, int w, bool left, bool year) {
    auto* b = new TBitBtnVel(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 7, w, 25);
    b->setIcon(Strzalka(left, year));
    b->setIconSize(QSize(14, 10));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  // Widths 24 and 19 place them edge to edge: 5 to 29 and 29 to 48 on the left, 164 to 183 and 183
  // to 207 on the right.
  sbtPoprzRok = step("sbtPoprzRok", 5, 24, true, true);
  sbtPoprzedni = step("sbtPoprzedni", 29, 19, true, false);
  sbtNastepny = step("sbtNastepny", 164, 19, false, false);
  sbtNastRok = step("sbtNastRok", 183, 24, false, true);
  sbtPoprzRok->OnClick = [this](QObject*) { sbtPoprzRokClick(); };
  sbtPoprzedni->OnClick = [this](QObject*) { sbtPoprzedniClick(); };
  sbtNastepny->OnClick = [this](QObject*) { sbtNastepnyClick(); };
  sbtNastRok->OnClick = [this](QObject*) { sbtNastRokClick(); };

  calKalendarz = new QCalendarWidget(this);
  calKalendarz->setObjectName(QStringLiteral("calKalendarz"));
  calKalendarz->setGeometry(2, 38, 209, 105);
  calKalendarz->setFirstDayOfWeek(Qt::Monday);
  calKalendarz->setNavigationBarVisible(false);
  calKalendarz->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calKalendarz->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
  calKalendarz->setGridVisible(false);
  calKalendarz->setDateEditEnabled(false);
  // No limits in the grid: a date outside them can be shown, only not confirmed.
  calKalendarz->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
  // Key presses reach the inner item view, which holds the focus, so both the view and the
  // calendar are filtered.
  FSiatka = calKalendarz->findChild<QAbstractItemView*>();
  if (FSiatka) FSiatka->installEventFilter(this);
  calKalendarz->installEventFilter(this);
  connect(calKalendarz, &QCalendarWidget::selectionChanged, this, [this] { calKalendarzChange(); });
  // After SetData the page matches the selection, so the check stops the signal that
  // setCurrentPage raises from coming back here.
  connect(calKalendarz, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
    // The page follows the selection: stepping the page (wheel, PgUp) moves the date too.
    const QDate d = calKalendarz->selectedDate();
    if (d.year() != y || d.month() != m)
      SetData(UstawMiesiac(KrokRoku(FromQDate(d), y - d.year()), m));
  });
  // A double click or Enter in the grid confirms, the same as the Ok button.
  connect(calKalendarz, &QCalendarWidget::activated, this, [this] { calKalendarzDblClick(); });

  butUstawDzisiaj = new TBitBtnVel(tr("ustaw &dzisiejszą datę"), this);
  butUstawDzisiaj->setObjectName(QStringLiteral("butUstawDzisiaj"));
  butUstawDzisiaj->setGeometry(2, 143, 210, 19);
  butUstawDzisiaj->OnClick = [this](QObject*) { butUstawDzisiajClick(); };
  butOk = new TBitBtnVel(tr("&Ok"), this);
  butOk->setObjectName(QStringLiteral("butOk"));
  butOk->setGeometry(2, 162, 105, 19);
  butOk->OnClick = [this](QObject*) { calKalendarzDblClick(); };
  butAnuluj = new TBitBtnVel(tr("Anuluj"), this);
  butAnuluj->setObjectName(QStringLiteral("butAnuluj"));
  butAnuluj->setGeometry(107, 162, 105, 19);
  butAnuluj->OnClick = [this](QObject*) { reject(); };  // the cancel button: Esc too
  for (QPushButton* b : {static_cast<QPushButton*>(butUstawDzisiaj), static_cast<QPushButton*>(butOk),
                         static_cast<QPushButton*>(butAnuluj)})
    b->setAutoDefault(false);

  pmMiesiace = new QMenu(this);
  pmMiesiace->setObjectName(QStringLiteral("pmMiesiace"));
  // Needs pmMiesiace to exist already.
  FormCreate();

  // The dialog starts on today until Ustaw sets its date.
  SetData(Dzisiaj());
  calKalendarz->setFocus();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    // Centred on the primary screen's free area: 1920×1040 gives x (1920 − 213) / 2 = 853 and y
    // (1040 − 182) / 2 = 429.
    move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
  }
}

void TOknoKalendarza::FormCreate() {
  for (int m = 1; m <= 12; ++m) {
    QAction* item = pmMiesiace->addAction(Utf8(NazwaMiesiaca(m)));
    item->setData(m);  // the tag
    // Each item captures its own month number and keeps the year of the date shown.
    connect(item, &QAction::triggered, this, [this, m] { SetData(UstawMiesiac(Data(), m)); });
  }
}

void TOknoKalendarza::Ustaw(TData date, const QString& title, std::optional<TData> earliest,
                            std::optional<TData> latest) {
  // The limits and the title mode are set before SetData, because SetData refreshes the caption
  // through FBezTytulu.
  FEarliest = earliest;
  FLatest = latest;
  FBezTytulu = title.isEmpty();
  if (!FBezTytulu) setWindowTitle(title);
  SetData(date);
  calKalendarzChange();
}

TData TOknoKalendarza::Data() const {
  return FromQDate(calKalendarz->selectedDate());
}

void TOknoKalendarza::SetData(TData date) {
  const QDate d = ToQDate(date);
  // The page is set explicitly as well, so it follows even when selecting the date would leave it
  // where it was.
  calKalendarz->setSelectedDate(d);
  calKalendarz->setCurrentPage(d.year(), d.month());
  calKalendarzChange();
}

void TOknoKalendarza::calKalendarzChange() {
  const TData d = Data();
  labMiesiac->setText(Utf8(NazwaMiesiaca(static_cast<int>(static_cast<unsigned>(d.month())))));
  // The label is resized to its text, because NaglowekHitTest and labMiesiacClick use its
  // geometry.
  labMiesiac->adjustSize();
  labRok->setText(QString::number(static_cast<int>(d.year())));
  labRok->adjustSize();
  if (FBezTytulu) setWindowTitle(Utf8(TytulWybranejDaty(d)));
}

void TOknoKalendarza::labMiesiacClick() {
  // The menu opens 2 px below the label's last row (bottom() + 1 is the first row under it), in
  // global coordinates.
  pmMiesiace->popup(mapToGlobal(QPoint(labMiesiac->x(), labMiesiac->geometry().bottom() + 1 + 2)));
}

void TOknoKalendarza::NaglowekHitTest(QObject*, QPoint Punkt, bool& Pomin) {
  // The bar lies at the window's top left: its points are the window's.
  if (labMiesiac->geometry().contains(Naglowek->mapTo(this, Punkt))) Pomin = true;
}

void TOknoKalendarza::sbtPoprzRokClick() {
  SetData(KrokRoku(Data(), -1));
}
void TOknoKalendarza::sbtPoprzedniClick() {
  SetData(KrokMiesiaca(Data(), -1));
}
void TOknoKalendarza::sbtNastepnyClick() {
  SetData(KrokMiesiaca(Data(), 1));
}
void TOknoKalendarza::sbtNastRokClick() {
  SetData(KrokRoku(Data(), 1));
}
void TOknoKalendarza::butUstawDzisiajClick() {
  SetData(Dzisiaj());
}

void TOknoKalendarza::calKalendarzDblClick() {
  // An empty result means the date lies within the limits; otherwise the message appears and the
  // dialog stays open.
  const std::string naruszone = NaruszoneGranice(Data(), FEarliest, FLatest);
  if (naruszone.empty()) {
    accept();
    return;
  }
  WDMessageDlg(Utf8(KomunikatGranic(naruszone)), TMsgDlgType::mtInformation, mbOK, 0, this);
}

bool TOknoKalendarza::calKalendarzKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Only the four modifier keys count, so other flags such as the keypad's never spoil the exact
  // Alt comparison.
  const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      calKalendarzDblClick();
      return true;
    case Qt::Key_Escape:
      reject();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Plain Left and Right fall through to the grid, which moves by a day; Alt+Shift and other
      // combinations are not taken either.
      if (mods != Qt::AltModifier) return false;
      SetData(KrokMiesiaca(Data(), key == Qt::Key_Left ? -1 : 1));
      return true;
    default:
      return false;
  }
}

bool TOknoKalendarza::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == calKalendarz || watched == FSiatka)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the handler declines goes on to the grid as usual.
    if (calKalendarzKeyDown(key->key(), key->modifiers())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool WybierzDate(TData& date, const QString& title, std::optional<TData> earliest, std::optional<TData> latest,
                 QWidget* parent) {
  // One dialog per call, on the stack; exec blocks until it is accepted or rejected.
  TOknoKalendarza okno(parent);
  okno.Ustaw(date, title, earliest, latest);
  if (okno.exec() != QDialog::Accepted) return false;
  date = okno.Data();
  return true;
}

bool WybierzDateTekst(QString& text, const QString& title, std::optional<TData> earliest,
                      std::optional<TData> latest, QWidget* parent) {
  const TFormatyRegionalne f = FormatyRegionalne();
  // A text that is no date opens the calendar on today.
  TData date = CzytajDate(View(text), f, BiezacyRok()).value_or(Dzisiaj());
  if (!WybierzDate(date, title, earliest, latest, parent)) return false;
  text = ToQString(PiszDate(date, f));
  return true;
}

bool AkcjaPolaDaty(QLineEdit& box, QWidget* next) {
  QString text = box.text();
  // The box's window is the dialog's parent; no title and no limits.
  if (!WybierzDateTekst(text, QString(), std::nullopt, std::nullopt, box.window())) return false;
  box.setText(text);
  // The focus moves only when MozeMiecFokus allows it.
  if (MozeMiecFokus(next)) next->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace zorvex
