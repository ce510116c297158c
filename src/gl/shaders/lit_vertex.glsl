// "lit": lit, textured and fogged surfaces.
void main()
{
    skin_vertex();
    pass_lighting(true);
}
