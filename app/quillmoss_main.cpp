#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle("Quillmoss");
  w.resize(1010, 670);
  w.show();
  return app.exec();
}
