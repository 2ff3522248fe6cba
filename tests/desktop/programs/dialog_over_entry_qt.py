# A Qt 5 window with a text field and, over it, a dialog that Escape
# closes (Qt's windows are focused with the pointer's window to fall back
# to, where GTK's fall back to their frame): what is typed once the dialog
# has gone belongs in the field.
import sys

from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import QApplication, QDialog, QLabel, QLineEdit, QVBoxLayout, QWidget

app = QApplication(sys.argv)
title = sys.argv[1] if len(sys.argv) > 1 else "dh-dialog-over-entry"
window = QWidget()
window.setWindowTitle(title)
window.resize(320, 80)
QVBoxLayout(window).addWidget(QLineEdit())
window.show()


def open_dialog():
    dialog = QDialog(window)
    dialog.setWindowTitle(title + " dialog")
    QVBoxLayout(dialog).addWidget(QLabel("Escape closes this"))
    dialog.show()


QTimer.singleShot(300, open_dialog)
sys.exit(app.exec_())
