// A second program for the shared-memory tests, driven line by line on standard input:
//   open <name> <size>       hold the block (prints "open created|opened <size>")
//   write <offset> <text>    write the text's bytes (prints "wrote <count>")
//   read <offset> <length>   prints "read <bytes as hex>"
//   close                    release the block
//   lock <name> <timeoutMs>  prints "locked" or "timeout"
//   unlock
//   where                    the private folder of the lock files ("where <folder>")
// Every command answers one line; failures answer "error <text>".
#include "platform/shm/shm.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

int main()
{
    std::unique_ptr<shm::SharedBlock> block;
    std::unique_ptr<shm::NamedMutex> mutex;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            if (command == "open") {
                std::string name;
                long long size = 0;
                in >> name >> size;
                block = std::make_unique<shm::SharedBlock>(
                    QString::fromStdString(name), size,
                    [](char* data, qsizetype size) { std::fill(data, data + size, 'i'); });
                std::cout << "open " << (block->created() ? "created " : "opened ") << block->size() << std::endl;
            } else if (command == "write") {
                long long offset = 0;
                std::string text;
                in >> offset >> text;
                std::cout << "wrote " << block->write(offset, QByteArray::fromStdString(text)) << std::endl;
            } else if (command == "read") {
                long long offset = 0, length = 0;
                in >> offset >> length;
                std::cout << "read " << block->read(offset, length).toHex().toStdString() << std::endl;
            } else if (command == "where") {
                std::cout << "where " << shm::stateFolder().toStdString() << std::endl;
            } else if (command == "close") {
                block.reset();
                std::cout << "closed" << std::endl;
            } else if (command == "lock") {
                std::string name;
                int timeout = 0;
                in >> name >> timeout;
                mutex = std::make_unique<shm::NamedMutex>(QString::fromStdString(name));
                std::cout << (mutex->lock(timeout) ? "locked" : "timeout") << std::endl;
            } else if (command == "unlock") {
                mutex->unlock();
                std::cout << "unlocked" << std::endl;
            } else {
                std::cout << "error unknown command" << std::endl;
            }
        } catch (const std::exception& error) {
            std::cout << "error " << error.what() << std::endl;
        }
    }
    return 0;
}
