// "norm_lit": lit with a normal map.
void main()
{
    skin_vertex();
    pass_lighting(true);
}
