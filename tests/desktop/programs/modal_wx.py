# A wxPython (wxGTK) window whose button runs a modal dialog (ShowModal): the
# dialog's loop runs inside whatever pressed the button. Each time the dialog
# closes it prints what it was closed with and the text of its field.
import sys

import wx

title = sys.argv[1] if len(sys.argv) > 1 else "dh-modal-wx"


class Frame(wx.Frame):
    def __init__(self):
        super().__init__(None, title=title, size=(320, 120))
        button = wx.Button(self, label="Open dialog")
        button.Bind(wx.EVT_BUTTON, self.open_dialog)

    def open_dialog(self, _event):
        dialog = wx.Dialog(self, title=title + " dialog")
        field = wx.TextCtrl(dialog)
        sizer = wx.BoxSizer(wx.VERTICAL)
        sizer.Add(field, 0, wx.EXPAND | wx.ALL, 8)
        sizer.Add(dialog.CreateButtonSizer(wx.OK | wx.CANCEL), 0, wx.EXPAND | wx.ALL, 8)
        dialog.SetSizerAndFit(sizer)
        field.SetFocus()
        response = dialog.ShowModal()
        print("closed", response, field.GetValue(), flush=True)
        dialog.Destroy()


app = wx.App()
Frame().Show()
app.MainLoop()
