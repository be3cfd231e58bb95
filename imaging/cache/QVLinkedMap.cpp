/*
 * Keeps the memory cache's entries in least-recently-used order with running totals. Each node is
 * owned by one shared_ptr in _dic and linked by raw pointers from _head (most recent) to _tail.
 * Insertion and removal update _totalCost and _totalCount along with the links; bringNodeToHead
 * only relinks.
 */
#include "imaging/cache/QVLinkedMap.h"

void QVLinkedMap::insertNodeAtHead(std::shared_ptr<QVLinkedMapNode> node) {
    QVLinkedMapNode* raw = node.get();
    _totalCost += raw->_cost;
    _totalCount++;
    // The map takes over the reference before linking; raw stays valid because the map keeps the
    // node alive.
    _dic[raw->_key] = std::move(node);
    if (_head) {
        raw->_next = _head;
        _head->_prev = raw;
        _head = raw;
    } else {
        _head = _tail = raw;
    }
}

void QVLinkedMap::bringNodeToHead(QVLinkedMapNode* node) {
    if (_head == node) return;
    // A tail node here has a predecessor, because a node that is both head and tail returned
    // above.
    if (_tail == node) {
        _tail = node->_prev;
        _tail->_next = nullptr;
    } else {
        node->_next->_prev = node->_prev;
        node->_prev->_next = node->_next;
    }
    node->_next = _head;
    node->_prev = nullptr;
    _head->_prev = node;
    _head = node;
}

std::shared_ptr<QVLinkedMapNode> QVLinkedMap::removeNode(QVLinkedMapNode* node) {
    auto it = _dic.find(node->_key);
    if (it == _dic.end()) return nullptr;
    // Moving the reference out before the erase keeps the node alive for the unlinking below and
    // for the caller.
    std::shared_ptr<QVLinkedMapNode> owned = std::move(it->second);
    _dic.erase(it);
    _totalCost -= node->_cost;
    _totalCount--;
    if (node->_next) node->_next->_prev = node->_prev;
    if (node->_prev) node->_prev->_next = node->_next;
    if (_head == node) _head = node->_next;
    if (_tail == node) _tail = node->_prev;
    node->_prev = node->_next = nullptr;
    return owned;
}

std::shared_ptr<QVLinkedMapNode> QVLinkedMap::removeTailNode() {
    if (!_tail) return nullptr;
    return removeNode(_tail);
}

QVLinkedMap::Dictionary QVLinkedMap::removeAll() {
    _totalCost = 0;
    _totalCount = 0;
    _head = _tail = nullptr;
    Dictionary old;
    // Swapping hands the nodes to the caller, so they are destroyed wherever the caller drops the
    // returned dictionary.
    old.swap(_dic);
    return old;
}

QVLinkedMapNode* QVLinkedMap::find(const std::string& key) const {
    auto it = _dic.find(key);
    return it == _dic.end() ? nullptr : it->second.get();
}
