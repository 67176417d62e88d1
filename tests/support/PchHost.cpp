// Makes the precompiled header its folder's test programs share; it runs nothing.
int main() {
    return 0;
}
