# A Qt 5 window with a combo box and lists whose rows open on activation
# (a double click, or Enter), as a file manager's places do: what a press
# on an item of either does is read from the window itself. Every change of
# a list's selection is printed (a label would be a change the helper sees).
import sys

from PyQt5.QtWidgets import QAbstractItemView, QApplication, QComboBox, QLabel, QListWidget, QVBoxLayout, QWidget

app = QApplication(sys.argv)
window = QWidget()
window.setWindowTitle("dh-qt-lists")
layout = QVBoxLayout(window)
orientation = QComboBox()
orientation.addItems(["Portrait", "Landscape"])
places = QListWidget()
places.setAccessibleName("Places")
places.addItems(["Home", "Documents", "Trash"])
# A list where a person selects several rows, as a file manager's files.
files = QListWidget()
files.setAccessibleName("Files")
files.setSelectionMode(QAbstractItemView.ExtendedSelection)
files.addItems(["notes.txt", "todo.txt"])
opened = QLabel("opened: none")
places.itemActivated.connect(lambda item: opened.setText("opened: " + item.text()))


def changed(view):
    names = ",".join(sorted(item.text() for item in view.selectedItems()))
    print("selected in %s: %s" % (view.accessibleName(), names), flush=True)


places.itemSelectionChanged.connect(lambda: changed(places))
files.itemSelectionChanged.connect(lambda: changed(files))
for widget in (orientation, places, files, opened):
    layout.addWidget(widget)
window.show()
sys.exit(app.exec_())
