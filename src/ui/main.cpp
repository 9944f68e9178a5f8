// Program entry.
#include "ui/startup.h"

int main() {
  return ui::StartUp();
}
