// replaced as the folder fills
namespace quillon {}
