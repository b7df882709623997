/*
 * Builds a dialog that edits the gateway address and secure key kept in the user's settings file,
 * plus an upper-cased user name that the caller reads back through User(). The constructor loads
 * the current settings with TRtcPortalSettings::Load. If that throws, it falls back to the default
 * gateway and shows the error. The loaded key is kept only in FKeyInForce and never put in a box.
 * Pressing Save runs accept, which calls Save; Save writes the gateway and key with
 * SaveConnection, and on failure the dialog stays open with the reason shown.
 */
#include "ConnectionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "rtcConv.h"
#include "rtcPortalSettings.h"

namespace zorvex {

namespace {

// Passes the string's size rather than relying on a terminator, so the whole byte range is
// converted.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TConnectionDialog::TConnectionDialog(const std::string& programFile, const QString& user, QWidget* parent)
    : QDialog(parent), FProgramFile(programFile) {
  setObjectName(QStringLiteral("ConnectionDialog"));
  setWindowTitle(tr("Połączenie z serwerem"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);

  edGateway = new QLineEdit(this);
  edGateway->setObjectName(QStringLiteral("edGateway"));
  edGateway->setPlaceholderText(tr("adres[:port]"));
  // One line of printable text: the settings file is line-based.
  edGateway->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\s#]*")), edGateway));
  edKey = new QLineEdit(this);
  edKey->setObjectName(QStringLiteral("edKey"));
  edKey->setEchoMode(QLineEdit::Password);
  // Same pattern as the gateway box: no whitespace and no '#', and an empty key is allowed.
  edKey->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\s#]*")), edKey));
  edUser = new QLineEdit(this);
  edUser->setObjectName(QStringLiteral("edUser"));
  edUser->setMaxLength(20);
  edUser->setText(user.toUpper());
  // textEdited fires only for user edits, not for setText, so this handler does not call itself;
  // the cursor is restored because setText moves it to the end.
  connect(edUser, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int at = edUser->cursorPosition();
    edUser->setText(t.toUpper());
    edUser->setCursorPosition(at);
  });
  form->addRow(tr("&Serwer:"), edGateway);
  form->addRow(tr("&Klucz bezpieczeństwa:"), edKey);
  form->addRow(tr("&Użytkownik:"), edUser);
  // Runs after the rows are added, so it also reaches the labels that addRow created.
  for (QLabel* l : findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);

  lblError = new QLabel(this);
  lblError->setObjectName(QStringLiteral("lblError"));
  lblError->setTextFormat(Qt::PlainText);  // file names and messages: never markup
  lblError->setWordWrap(true);
  lblError->hide();
  layout->addWidget(lblError);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("&Zapisz"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Anuluj"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  try {
    const TRtcPortalSettings s = TRtcPortalSettings::Load(FProgramFile);
    edGateway->setText(FromUtf8(s.Gateway));
    // Set only when loading succeeds; after a failure it stays empty, so the placeholder below
    // reads "(brak)".
    FKeyInForce = s.SecureKey;
  } catch (const std::exception& e) {
    edGateway->setText(QString::fromLatin1(TRtcPortalSettings::kDefaultGateway));
    lblError->setText(FromUtf8(TextToUtf8(e.what())));
    lblError->show();
  }
  edKey->setPlaceholderText(FKeyInForce.empty() ? tr("(brak)") : tr("(zapisany)"));
  edKey->setToolTip(tr("Klucz bezpieczeństwa serwera. Pozostaw puste, by zachować zapisany."));
  for (QLineEdit* e : {edGateway, edKey, edUser}) e->setMinimumWidth(220);
}

// Trimmed, so a name of only spaces comes back empty.
QString TConnectionDialog::User() const { return edUser->text().trimmed(); }

QString TConnectionDialog::FileName() const { return FromUtf8(TRtcPortalSettings::UserFile(FProgramFile)); }

bool TConnectionDialog::Save() {
  const std::string file = TRtcPortalSettings::UserFile(FProgramFile);
  // An empty path means UserFile found no folder to write to; nothing is attempted.
  if (file.empty()) {
    lblError->setText(tr("No folder for the settings (HOME is not set)."));
    lblError->show();
    return false;
  }
  try {
    const QByteArray typed = edKey->text().trimmed().toUtf8();
    // An empty box keeps the key in force, also when it came from another file (a file is
    // read whole and alone, so the new one must carry it).
    const RtcString key = typed.isEmpty() ? FKeyInForce : RtcString(typed.constData(), typed.size());
    const QByteArray gateway = edGateway->text().trimmed().toUtf8();
    TRtcPortalSettings::SaveConnection(file, std::string_view(gateway.constData(), gateway.size()), &key);
    // Updated only after SaveConnection returns without throwing, so a failed write keeps the
    // previous key.
    FKeyInForce = key;
  } catch (const std::exception& e) {
    lblError->setText(FromUtf8(TextToUtf8(e.what())));
    lblError->show();
    return false;
  }
  edKey->clear();
  return true;
}

void TConnectionDialog::accept() {
  // When Save fails the dialog stays open, with lblError already showing the reason.
  if (Save()) QDialog::accept();
}

}  // namespace zorvex
