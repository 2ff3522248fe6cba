# A Qt 5 window with a combo box and a list whose rows open on activation
# (a double click, or Enter), as a file manager's places do: what a press
# on an item of either does is read from the window itself.
import sys

from PyQt5.QtWidgets import QApplication, QComboBox, QLabel, QListWidget, QVBoxLayout, QWidget

app = QApplication(sys.argv)
window = QWidget()
window.setWindowTitle("dh-qt-lists")
layout = QVBoxLayout(window)
orientation = QComboBox()
orientation.addItems(["Portrait", "Landscape"])
places = QListWidget()
places.setAccessibleName("Places")
places.addItems(["Home", "Documents", "Trash"])
opened = QLabel("opened: none")
places.itemActivated.connect(lambda item: opened.setText("opened: " + item.text()))
for widget in (orientation, places, opened):
    layout.addWidget(widget)
window.show()
sys.exit(app.exec_())
