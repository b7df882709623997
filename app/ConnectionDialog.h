// ConnectionDialog: edits the gateway address, its secure key and the user name, so that
// nobody has to edit a settings file by hand.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace zorvex {

// The gateway and the key are written to the user's zorvex.conf
// (TRtcPortalSettings::UserFile, mode 0600); the user name goes back to the caller. The
// saved key is never shown: the key box starts empty and echoes dots; left empty, the key
// in force stays.
//
// Threads: main thread. Ownership: a child of parent, or of nobody when parent is null.
class TConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  // programFile: ProgramFileName(), where the settings are looked for.
  TConnectionDialog(const std::string& programFile, const QString& user, QWidget* parent = nullptr);

  QLineEdit* edGateway = nullptr;
  QLineEdit* edKey = nullptr;
  QLineEdit* edUser = nullptr;
  QLabel* lblError = nullptr;

  QString User() const;
  // The file the settings are written to.
  QString FileName() const;

  // Writes the settings; false (the reason shown in the dialog) when they cannot be.
  bool Save();
  void accept() override;

 private:
  std::string FProgramFile;
  std::string FKeyInForce;  // secret: kept only to carry it into a new file
};

}  // namespace zorvex
