// QVLinkedMap: the memory cache's store, a hash map from key to node threaded on a doubly linked list
// in least-recently-used order (head: most recent). Not thread-safe: the cache's lock guards it.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// One entry. The map owns the nodes; the links are plain pointers.
struct QVLinkedMapNode {
    QVLinkedMapNode* _prev = nullptr;  // nearer the head
    QVLinkedMapNode* _next = nullptr;  // nearer the tail
    std::string _key;
    std::any _value;
    std::uint64_t _cost = 0;
    double _time = 0;  // clock seconds of the last store or successful lookup
};

class QVLinkedMap {
public:
    using Dictionary = std::unordered_map<std::string, std::shared_ptr<QVLinkedMapNode>>;

    QVLinkedMap() = default;
    QVLinkedMap(const QVLinkedMap&) = delete;
    QVLinkedMap& operator=(const QVLinkedMap&) = delete;

    void insertNodeAtHead(std::shared_ptr<QVLinkedMapNode> node);
    void bringNodeToHead(QVLinkedMapNode* node);
    // Unlinks the node and drops it from the map; answers the map's reference so that the caller
    // decides where it dies.
    std::shared_ptr<QVLinkedMapNode> removeNode(QVLinkedMapNode* node);
    // The removed least recently used node, or null when the map is empty.
    std::shared_ptr<QVLinkedMapNode> removeTailNode();
    // Empties the map and hands back the old dictionary (the last owner of every node).
    Dictionary removeAll();

    QVLinkedMapNode* find(const std::string& key) const;

    Dictionary _dic;
    std::uint64_t _totalCost = 0;
    std::uint64_t _totalCount = 0;
    QVLinkedMapNode* _head = nullptr;
    QVLinkedMapNode* _tail = nullptr;
    bool _releaseOnMainThread = false;
    bool _releaseAsynchronously = true;
};
