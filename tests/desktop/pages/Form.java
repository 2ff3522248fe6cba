// A Swing form for the desktop tests and the benchmarks: a labelled field,
// a button whose press changes a label, a disabled button.
import javax.swing.*;
import java.awt.*;

public class Form {
  public static void main(String[] args) {
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("Swing Form");
      JPanel panel = new JPanel(new GridLayout(0, 2, 6, 6));
      JLabel nameLabel = new JLabel("Name");
      JTextField name = new JTextField(20);
      nameLabel.setLabelFor(name);
      JButton submit = new JButton("Submit");
      JButton disabled = new JButton("Disabled");
      disabled.setEnabled(false);
      JLabel status = new JLabel("waiting");
      submit.addActionListener(e -> status.setText("submitted " + name.getText()));
      panel.add(nameLabel); panel.add(name);
      panel.add(submit); panel.add(status);
      panel.add(disabled);
      frame.add(panel);
      frame.pack();
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      frame.setVisible(true);
    });
  }
}
