// "norm_spec_lit": lit with a normal map and a specular map.
void main()
{
    skin_vertex();
    pass_lighting(true);
}
