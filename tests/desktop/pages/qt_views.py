#!/usr/bin/env python3
"""Qt 5 item views for the tests of element identity: a tree and a table,
each with a header section hidden and more rows than fit, and a button
that changes one label."""
import sys

from PyQt5.QtGui import QStandardItem, QStandardItemModel
from PyQt5.QtWidgets import (QApplication, QLabel, QPushButton, QTableView, QTreeView, QVBoxLayout, QWidget)


def model(rows, columns, prefix):
    m = QStandardItemModel(rows, len(columns))
    m.setHorizontalHeaderLabels(columns)
    for r in range(rows):
        for c in range(len(columns)):
            m.setItem(r, c, QStandardItem(f"{prefix}{r} {columns[c]}"))
    return m


app = QApplication(sys.argv)
window = QWidget()
window.setWindowTitle(sys.argv[1] if len(sys.argv) > 1 else "dh-qt-views")
layout = QVBoxLayout(window)
label = QLabel("Pressed 0")
button = QPushButton("Count")
presses = [0]


def pressed():
    presses[0] += 1
    label.setText(f"Pressed {presses[0]}")


button.clicked.connect(pressed)
tree = QTreeView()
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 200
tree_model = model(rows, ["Name", "Size", "Secret"], "item ")
tree.setModel(tree_model)
tree.header().hideSection(2)
table = QTableView()
table_model = model(rows, ["Key", "Value", "Hidden"], "row ")
table.setModel(table_model)
table.horizontalHeader().hideSection(2)
for w in (label, button, tree, table):
    layout.addWidget(w)
window.resize(500, 500)
window.show()
sys.exit(app.exec_())
