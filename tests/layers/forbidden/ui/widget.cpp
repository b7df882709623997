// A ui/ subfolder may include Qt.
#include <QWidget>
