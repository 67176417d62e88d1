// Makes the precompiled header the GoogleTest programs share; it runs nothing.
int main() {
    return 0;
}
