#include "DirNode.h"

#include "DescriptorCache.h"

// The cache numbers the nodes, so that of two at one depth the older goes first.
TDirNode::TDirNode(std::string RootPath)
    : name_(std::move(RootPath)), depth_(0), serial_(TDescriptorCache::Instance().NextSerial())
{
}

TDirNode::TDirNode(std::shared_ptr<TDirNode> Parent, std::string Name)
    : parent_(std::move(Parent)), name_(std::move(Name)), depth_(parent_->depth_ + 1),
      serial_(TDescriptorCache::Instance().NextSerial())
{
}

TDirNode::~TDirNode()
{
    TDescriptorCache::Instance().Forget(*this);
}

void TDirNode::Adopt(UniqueFd Fd, dev_t Device, ino_t Inode, bool KeepsInodes)
{
    TDescriptorCache::Instance().Adopt(*this, std::move(Fd), Device, Inode, KeepsInodes);
}

int TDirNode::Descriptor(int& Error)
{
    return TDescriptorCache::Instance().Descriptor(*this, Error);
}
