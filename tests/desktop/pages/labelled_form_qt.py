# A Qt form laid out as applications lay out their settings: rows of
# "label: field" inside a titled group box, the labels not linked to their
# fields (no buddies), and a group box that is itself a check box.
import sys

from PyQt5.QtWidgets import (QApplication, QComboBox, QDialog, QFormLayout, QGridLayout, QGroupBox, QLabel,
                             QLineEdit, QSpinBox, QVBoxLayout)

app = QApplication(sys.argv)
dialog = QDialog()
dialog.setWindowTitle(sys.argv[1] if len(sys.argv) > 1 else "dh-labelled-qt")
layout = QVBoxLayout(dialog)

limits = QGroupBox("Connections Limits")
grid = QGridLayout(limits)
for row, (label, value) in enumerate([("Global maximum number of connections:", 500),
                                      ("Maximum number of upload slots per torrent:", 4)]):
    grid.addWidget(QLabel(label), row, 0)
    spin = QSpinBox()
    spin.setRange(0, 10000)
    spin.setValue(value)
    grid.addWidget(spin, row, 1)
layout.addWidget(limits)

log = QGroupBox("Log file")
log.setCheckable(True)
log.setChecked(True)
form = QFormLayout(log)
form.addRow(QLabel("Save path:"), QLineEdit("/tmp/logs"))
kept = QComboBox()
kept.addItems(["days", "months"])
form.addRow(QLabel("Keep for:"), kept)
layout.addWidget(log)

dialog.show()
sys.exit(app.exec_())
