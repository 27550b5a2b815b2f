#include <QApplication>

#include "resources/resources.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    initCorvalaResources();
    return 0;
}
